-- The smallest data a customer needs: a currency, a processing schedule, the
-- customer with its balance row. Keys are given explicitly so that other rows
-- can refer to them; the set-up moves the key sequences past them afterwards.
-- Amounts are written as exact decimal text ('0', '19.95'); dates as
-- 'YYYY-MM-DD' text. The same file loads on SQLite and PostgreSQL.

INSERT INTO tblCurrency (CurrencyCode, Description, DecimalPlaces, EditFormat, DisplayFormat,
                         ReportFormat, BillFormat)
VALUES ('USD', 'US dollar', 2, '0.00', '$#,##0.00', '#,##0.00', '$#,##0.00');

INSERT INTO tblProcessingSchedule (ProcessingScheduleKey, ProcessingScheduleID, Description,
                                   Status, "interval", IntervalUnit, OrderOperation, OrderRoundUp,
                                   PrebillIntervalCount, ChargeOffset, ChargeIntervalCount)
VALUES (1, 'MONTHLY', 'Monthly, charged in advance', 'A', 1, 'M', 3, 0, 0, 0, 1);

INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, LanguageCode, CurrencyCode,
                         Status, TotalServiceCount, ActiveServiceCount, ProcessingScheduleID,
                         StartDate, PeriodEndDay, LockCount, ModifyCount)
VALUES (1, 'C1001', 'O''Brien Consulting', 'B', 'EN', 'USD', 'A', 0, 0, 'MONTHLY',
        '2024-01-15', 14, 0, 0);

INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, CurrentCredit,
                                CollectionDebit, CollectionCredit, OpenBillAmount,
                                OpenPaymentAmount)
VALUES (1, '0', '0', '0', '0', '0', '19.95', '0');

INSERT INTO tblBill (BillKey, CustomerKey, BillDate, DueDate, BillAmount, ARAmount)
VALUES (1, 1, '2024-02-01', '2024-02-15', '19.95', '19.95');
