-- Tables of the service component, SQLite edition.
--
-- Table and index names start with tbl; the schema set-up replaces tbl by a
-- table prefix when one is given, so several tenants can share one file.
--
-- Column types:
--   keys        INTEGER PRIMARY KEY AUTOINCREMENT (read back with
--               last_insert_rowid(); keys of deleted rows are never reused)
--   dates       DATE, held as the text YYYY-MM-DD
--   date-times  TIMESTAMP, held as the text YYYY-MM-DD HH:MM:SS (no fraction)
--   currency    VARCHAR(24), held as exact decimal text: optional minus,
--               no leading zeros, at most four decimals, no trailing zeros
--               after the point, zero written 0 (so that comparisons with 0
--               in queries come out right)
--   flags       SMALLINT, 0 false, any other value true (1 or -1)
--   Login, OfferCode  COLLATE NOCASE (ASCII letters)
-- The CHECK constraints refuse any other form of a date, date-time or amount.
-- There are no foreign keys: rows refer to rows that may be deleted later
-- (work orders and journal records outlive a deleted service).

-- Currencies with their decimal places and display formats.
CREATE TABLE tblCurrency (
  CurrencyCode VARCHAR(20) NOT NULL PRIMARY KEY,
  Description VARCHAR(255),
  DecimalPlaces SMALLINT,
  EditFormat VARCHAR(40),
  DisplayFormat VARCHAR(40),
  ReportFormat VARCHAR(40),
  BillFormat VARCHAR(40)
);

-- General-ledger accounts; AccountType D marks discount accounts.
CREATE TABLE tblAccount (
  AccountCode VARCHAR(20) NOT NULL PRIMARY KEY,
  Description VARCHAR(255),
  AccountType VARCHAR(10),
  Status VARCHAR(10)
);

-- Resellers through whom services are sold.
CREATE TABLE tblReseller (
  ResellerKey INTEGER PRIMARY KEY AUTOINCREMENT,
  ResellerID VARCHAR(40),
  Description VARCHAR(255),
  UNIQUE (ResellerID)
);

-- Classes of work orders.
CREATE TABLE tblEventClass (
  EventClass VARCHAR(40) NOT NULL PRIMARY KEY,
  Description VARCHAR(255),
  Status VARCHAR(10),
  BillStatus VARCHAR(10)
);

-- How often customers are charged and how far ahead charge runs happen.
CREATE TABLE tblProcessingSchedule (
  ProcessingScheduleKey INTEGER PRIMARY KEY AUTOINCREMENT,
  ProcessingScheduleID VARCHAR(40),
  Description VARCHAR(255),
  Status VARCHAR(10),
  Interval SMALLINT,
  IntervalUnit VARCHAR(10),
  PeriodEndDays VARCHAR(100),
  OrderOperation SMALLINT,
  OrderRoundUp SMALLINT,
  PrebillIntervalCount SMALLINT,
  ChargeOffset SMALLINT,
  ChargeIntervalCount SMALLINT,
  CollectionOffset SMALLINT,
  CollectionSync SMALLINT,
  BillOffset SMALLINT,
  BillSync SMALLINT,
  BillDueDateOffset SMALLINT,
  UNIQUE (ProcessingScheduleID)
);

-- Questions asked about services (service information).
CREATE TABLE tblServiceInfo (
  ServiceInfoCode VARCHAR(40) NOT NULL PRIMARY KEY,
  Description VARCHAR(255),
  RequiredFlag SMALLINT,
  LockedFlag SMALLINT,
  AllowInputFlag SMALLINT,
  ModifyEventFlag SMALLINT,
  QuantityFlag SMALLINT
);

-- Answers offered for a question, in Sequence order.
CREATE TABLE tblServiceInfoItem (
  ServiceInfoCode VARCHAR(40) NOT NULL,
  Sequence INTEGER NOT NULL,
  Description VARCHAR(255),
  PRIMARY KEY (ServiceInfoCode, Sequence)
);

-- Service types: what can be sold, with the routing of its work orders.
CREATE TABLE tblServiceType (
  ServiceType VARCHAR(40) NOT NULL PRIMARY KEY,
  AccountFlag SMALLINT,
  Description VARCHAR(255),
  Notes TEXT,
  SwitchOperation VARCHAR(10),
  SwitchServiceType VARCHAR(40),
  SwitchServicePeriod VARCHAR(40),
  SwitchPromotionID VARCHAR(40),
  SwitchChargeFlag SMALLINT,
  OpenAssignmentType VARCHAR(10),
  OpenAssignee VARCHAR(40),
  ModifyAssignmentType VARCHAR(10),
  ModifyAssignee VARCHAR(40),
  CloseAssignmentType VARCHAR(10),
  CloseAssignee VARCHAR(40),
  ServerGroupID VARCHAR(40),
  PackageID VARCHAR(40)
);

-- The questions each service type asks, in Sequence order.
CREATE TABLE tblServiceInfoMap (
  ServiceType VARCHAR(40) NOT NULL,
  Sequence INTEGER,
  ServiceInfoCode VARCHAR(40) NOT NULL,
  PRIMARY KEY (ServiceType, ServiceInfoCode)
);
CREATE INDEX tblServiceInfoMap_Sequence ON tblServiceInfoMap (ServiceType, Sequence);

-- Billing periods; ServiceIntervalUnit is M, W or D.
CREATE TABLE tblServicePeriod (
  ServicePeriod VARCHAR(40) NOT NULL PRIMARY KEY,
  Description VARCHAR(255),
  ServiceInterval SMALLINT,
  ServiceIntervalUnit VARCHAR(10),
  ServicePeriodType SMALLINT,
  EndIntervalCount SMALLINT,
  CreditInterval SMALLINT,
  CreditIntervalUnit VARCHAR(10)
);
CREATE INDEX tblServicePeriod_Interval ON tblServicePeriod (ServiceIntervalUnit, ServiceInterval);

-- The periods each service type may be sold with.
CREATE TABLE tblServicePeriodMap (
  ServiceType VARCHAR(40) NOT NULL,
  ServicePeriod VARCHAR(40) NOT NULL,
  PRIMARY KEY (ServiceType, ServicePeriod)
);

-- Headings of the service type selection list.
CREATE TABLE tblServiceTypeGroup (
  ServiceTypeGroup VARCHAR(40) NOT NULL PRIMARY KEY,
  PackageID VARCHAR(40),
  Sequence INTEGER,
  Description VARCHAR(255),
  Notes TEXT
);
CREATE INDEX tblServiceTypeGroup_Sequence ON tblServiceTypeGroup (Sequence);

-- Service types listed under each heading, in Sequence order.
CREATE TABLE tblServiceTypeGroupMap (
  ServiceTypeGroup VARCHAR(40) NOT NULL,
  Sequence INTEGER,
  ServiceType VARCHAR(40) NOT NULL,
  PRIMARY KEY (ServiceTypeGroup, ServiceType)
);
CREATE INDEX tblServiceTypeGroupMap_Sequence ON tblServiceTypeGroupMap (ServiceTypeGroup, Sequence);

-- Packages made of several service types.
CREATE TABLE tblPackage (
  PackageID VARCHAR(40) NOT NULL PRIMARY KEY,
  ServicePeriod VARCHAR(40),
  Description VARCHAR(255),
  Notes TEXT
);

-- Groups of items inside a package, with quantity limits.
CREATE TABLE tblPackageItemGroup (
  PackageItemGroupKey INTEGER PRIMARY KEY AUTOINCREMENT,
  PackageID VARCHAR(40),
  Sequence INTEGER,
  Description VARCHAR(255),
  Notes TEXT,
  MinQuantity INTEGER,
  MaxQuantity INTEGER
);
CREATE INDEX tblPackageItemGroup_Package ON tblPackageItemGroup (PackageID, Sequence);

-- Service types offered in a package item group; a type may be listed twice.
CREATE TABLE tblPackageItem (
  PackageItemKey INTEGER PRIMARY KEY AUTOINCREMENT,
  PackageItemGroupKey INTEGER,
  Sequence INTEGER,
  ServiceType VARCHAR(40),
  ServicePeriod VARCHAR(40),
  InitialQuantity INTEGER,
  MinQuantity INTEGER,
  MaxQuantity INTEGER
);
CREATE INDEX tblPackageItem_Group ON tblPackageItem (PackageItemGroupKey, Sequence);

-- Marketing offers under which services are sold.
CREATE TABLE tblPromotion (
  PromotionID VARCHAR(40) NOT NULL PRIMARY KEY,
  Description VARCHAR(255),
  Notes TEXT,
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  EndDate DATE CHECK (EndDate IS date(EndDate, '+0 days')),
  PromotionType SMALLINT,
  FreeInterval SMALLINT,
  FreeIntervalUnit VARCHAR(10)
);

-- Codes that customers quote to get a promotion. Status 0 reusable, 2 single use and free, 3
-- used by ServiceKey. Codes compare without regard to case.
CREATE TABLE tblOfferCode (
  OfferCode VARCHAR(40) NOT NULL COLLATE NOCASE PRIMARY KEY,
  Description VARCHAR(255),
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  EndDate DATE CHECK (EndDate IS date(EndDate, '+0 days')),
  Status SMALLINT,
  PromotionID VARCHAR(40),
  ServiceKey INTEGER
);

-- The service types and periods a promotion applies to.
CREATE TABLE tblPromotionServiceTypeMap (
  PromotionServiceTypeMapKey INTEGER PRIMARY KEY AUTOINCREMENT,
  PromotionID VARCHAR(40),
  ServiceType VARCHAR(40),
  ServicePeriod VARCHAR(40)
);

-- Market area of a company, reseller, customer type and region; empty columns match any.
CREATE TABLE tblMarketAreaMap (
  MarketAreaMapKey INTEGER PRIMARY KEY AUTOINCREMENT,
  CompanyKey INTEGER,
  ResellerKey INTEGER,
  CustomerType VARCHAR(40),
  RegionKey INTEGER,
  MarketAreaID VARCHAR(40)
);

-- Promotions offered in each market area.
CREATE TABLE tblMarketAreaPromotionMap (
  MarketAreaID VARCHAR(40) NOT NULL,
  PromotionID VARCHAR(40) NOT NULL,
  PRIMARY KEY (MarketAreaID, PromotionID)
);

-- Customers. LockUserID, LockDateTime and LockCount mark the customer while a save holds it.
CREATE TABLE tblCustomer (
  CustomerKey INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomerID VARCHAR(40),
  Name VARCHAR(255),
  CustomerType VARCHAR(40),
  CompanyKey INTEGER,
  ResellerKey INTEGER,
  LanguageCode VARCHAR(20),
  CurrencyCode VARCHAR(20),
  Status VARCHAR(10),
  ParentCustomerKey INTEGER,
  TotalServiceCount INTEGER,
  ActiveServiceCount INTEGER,
  ProcessingScheduleID VARCHAR(40),
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  LastChargeDate DATE CHECK (LastChargeDate IS date(LastChargeDate, '+0 days')),
  NextChargeDate DATE CHECK (NextChargeDate IS date(NextChargeDate, '+0 days')),
  NextChargeRunDate DATE CHECK (NextChargeRunDate IS date(NextChargeRunDate, '+0 days')),
  NextCollectionRunDate DATE CHECK (NextCollectionRunDate IS date(NextCollectionRunDate, '+0 days')),
  LastCollectionRunDate DATE CHECK (LastCollectionRunDate IS date(LastCollectionRunDate, '+0 days')),
  NextBillRunDate DATE CHECK (NextBillRunDate IS date(NextBillRunDate, '+0 days')),
  LastBillRunDate DATE CHECK (LastBillRunDate IS date(LastBillRunDate, '+0 days')),
  PeriodEndDay SMALLINT,
  DiscountRate REAL,
  DiscountAccountCode VARCHAR(20),
  TaxCode VARCHAR(40),
  LockUserID VARCHAR(40),
  LockDateTime TIMESTAMP CHECK (LockDateTime IS datetime(LockDateTime, '+0 days')),
  LockCount INTEGER,
  ModifyCount INTEGER,
  UNIQUE (CustomerID)
);
CREATE INDEX tblCustomer_Parent ON tblCustomer (ParentCustomerKey);

-- Running amounts of a customer that carries a balance (one row per customer).
CREATE TABLE tblCustomerBalance (
  CustomerKey INTEGER NOT NULL PRIMARY KEY,
  PreviousBalance VARCHAR(24) CHECK (PreviousBalance IS NULL OR (PreviousBalance GLOB '*[0-9]' AND PreviousBalance NOT GLOB '*[^0-9.-]*' AND PreviousBalance NOT GLOB '?*-*' AND PreviousBalance NOT GLOB '*.*.*' AND PreviousBalance NOT GLOB '*.*0' AND PreviousBalance NOT GLOB '*.?????*' AND (PreviousBalance GLOB '[1-9]*' OR PreviousBalance GLOB '-[1-9]*' OR PreviousBalance = '0' OR PreviousBalance GLOB '0.*' OR PreviousBalance GLOB '-0.*'))),
  CurrentDebit VARCHAR(24) CHECK (CurrentDebit IS NULL OR (CurrentDebit GLOB '*[0-9]' AND CurrentDebit NOT GLOB '*[^0-9.-]*' AND CurrentDebit NOT GLOB '?*-*' AND CurrentDebit NOT GLOB '*.*.*' AND CurrentDebit NOT GLOB '*.*0' AND CurrentDebit NOT GLOB '*.?????*' AND (CurrentDebit GLOB '[1-9]*' OR CurrentDebit GLOB '-[1-9]*' OR CurrentDebit = '0' OR CurrentDebit GLOB '0.*' OR CurrentDebit GLOB '-0.*'))),
  CurrentCredit VARCHAR(24) CHECK (CurrentCredit IS NULL OR (CurrentCredit GLOB '*[0-9]' AND CurrentCredit NOT GLOB '*[^0-9.-]*' AND CurrentCredit NOT GLOB '?*-*' AND CurrentCredit NOT GLOB '*.*.*' AND CurrentCredit NOT GLOB '*.*0' AND CurrentCredit NOT GLOB '*.?????*' AND (CurrentCredit GLOB '[1-9]*' OR CurrentCredit GLOB '-[1-9]*' OR CurrentCredit = '0' OR CurrentCredit GLOB '0.*' OR CurrentCredit GLOB '-0.*'))),
  CollectionDebit VARCHAR(24) CHECK (CollectionDebit IS NULL OR (CollectionDebit GLOB '*[0-9]' AND CollectionDebit NOT GLOB '*[^0-9.-]*' AND CollectionDebit NOT GLOB '?*-*' AND CollectionDebit NOT GLOB '*.*.*' AND CollectionDebit NOT GLOB '*.*0' AND CollectionDebit NOT GLOB '*.?????*' AND (CollectionDebit GLOB '[1-9]*' OR CollectionDebit GLOB '-[1-9]*' OR CollectionDebit = '0' OR CollectionDebit GLOB '0.*' OR CollectionDebit GLOB '-0.*'))),
  CollectionCredit VARCHAR(24) CHECK (CollectionCredit IS NULL OR (CollectionCredit GLOB '*[0-9]' AND CollectionCredit NOT GLOB '*[^0-9.-]*' AND CollectionCredit NOT GLOB '?*-*' AND CollectionCredit NOT GLOB '*.*.*' AND CollectionCredit NOT GLOB '*.*0' AND CollectionCredit NOT GLOB '*.?????*' AND (CollectionCredit GLOB '[1-9]*' OR CollectionCredit GLOB '-[1-9]*' OR CollectionCredit = '0' OR CollectionCredit GLOB '0.*' OR CollectionCredit GLOB '-0.*'))),
  OpenBillAmount VARCHAR(24) CHECK (OpenBillAmount IS NULL OR (OpenBillAmount GLOB '*[0-9]' AND OpenBillAmount NOT GLOB '*[^0-9.-]*' AND OpenBillAmount NOT GLOB '?*-*' AND OpenBillAmount NOT GLOB '*.*.*' AND OpenBillAmount NOT GLOB '*.*0' AND OpenBillAmount NOT GLOB '*.?????*' AND (OpenBillAmount GLOB '[1-9]*' OR OpenBillAmount GLOB '-[1-9]*' OR OpenBillAmount = '0' OR OpenBillAmount GLOB '0.*' OR OpenBillAmount GLOB '-0.*'))),
  OpenPaymentAmount VARCHAR(24) CHECK (OpenPaymentAmount IS NULL OR (OpenPaymentAmount GLOB '*[0-9]' AND OpenPaymentAmount NOT GLOB '*[^0-9.-]*' AND OpenPaymentAmount NOT GLOB '?*-*' AND OpenPaymentAmount NOT GLOB '*.*.*' AND OpenPaymentAmount NOT GLOB '*.*0' AND OpenPaymentAmount NOT GLOB '*.?????*' AND (OpenPaymentAmount GLOB '[1-9]*' OR OpenPaymentAmount GLOB '-[1-9]*' OR OpenPaymentAmount = '0' OR OpenPaymentAmount GLOB '0.*' OR OpenPaymentAmount GLOB '-0.*')))
);

-- Bills; ARAmount is what is still owed on the bill.
CREATE TABLE tblBill (
  BillKey INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomerKey INTEGER,
  BillDate DATE CHECK (BillDate IS date(BillDate, '+0 days')),
  DueDate DATE CHECK (DueDate IS date(DueDate, '+0 days')),
  BillAmount VARCHAR(24) CHECK (BillAmount IS NULL OR (BillAmount GLOB '*[0-9]' AND BillAmount NOT GLOB '*[^0-9.-]*' AND BillAmount NOT GLOB '?*-*' AND BillAmount NOT GLOB '*.*.*' AND BillAmount NOT GLOB '*.*0' AND BillAmount NOT GLOB '*.?????*' AND (BillAmount GLOB '[1-9]*' OR BillAmount GLOB '-[1-9]*' OR BillAmount = '0' OR BillAmount GLOB '0.*' OR BillAmount GLOB '-0.*'))),
  ARAmount VARCHAR(24) CHECK (ARAmount IS NULL OR (ARAmount GLOB '*[0-9]' AND ARAmount NOT GLOB '*[^0-9.-]*' AND ARAmount NOT GLOB '?*-*' AND ARAmount NOT GLOB '*.*.*' AND ARAmount NOT GLOB '*.*0' AND ARAmount NOT GLOB '*.?????*' AND (ARAmount GLOB '[1-9]*' OR ARAmount GLOB '-[1-9]*' OR ARAmount = '0' OR ARAmount GLOB '0.*' OR ARAmount GLOB '-0.*'))),
  PaidDate DATE CHECK (PaidDate IS date(PaidDate, '+0 days'))
);
CREATE INDEX tblBill_Open ON tblBill (CustomerKey, DueDate, BillDate, BillKey);

-- Amounts applied to bills, kept for export (ExportBatch is empty until exported).
CREATE TABLE tblAR (
  ARKey INTEGER PRIMARY KEY AUTOINCREMENT,
  BillKey INTEGER,
  PostDate DATE CHECK (PostDate IS date(PostDate, '+0 days')),
  Amount VARCHAR(24) CHECK (Amount IS NULL OR (Amount GLOB '*[0-9]' AND Amount NOT GLOB '*[^0-9.-]*' AND Amount NOT GLOB '?*-*' AND Amount NOT GLOB '*.*.*' AND Amount NOT GLOB '*.*0' AND Amount NOT GLOB '*.?????*' AND (Amount GLOB '[1-9]*' OR Amount GLOB '-[1-9]*' OR Amount = '0' OR Amount GLOB '0.*' OR Amount GLOB '-0.*'))),
  ExportBatch INTEGER
);
CREATE INDEX tblAR_Bill ON tblAR (BillKey);

-- Purchase orders; OriginalBalance 0 means no budget limit.
CREATE TABLE tblPurchaseOrder (
  PurchaseOrderKey INTEGER PRIMARY KEY AUTOINCREMENT,
  PurchaseOrderNumber VARCHAR(40),
  CustomerKey INTEGER,
  PODate DATE CHECK (PODate IS date(PODate, '+0 days')),
  ExpirationDate DATE CHECK (ExpirationDate IS date(ExpirationDate, '+0 days')),
  OriginalBalance VARCHAR(24) CHECK (OriginalBalance IS NULL OR (OriginalBalance GLOB '*[0-9]' AND OriginalBalance NOT GLOB '*[^0-9.-]*' AND OriginalBalance NOT GLOB '?*-*' AND OriginalBalance NOT GLOB '*.*.*' AND OriginalBalance NOT GLOB '*.*0' AND OriginalBalance NOT GLOB '*.?????*' AND (OriginalBalance GLOB '[1-9]*' OR OriginalBalance GLOB '-[1-9]*' OR OriginalBalance = '0' OR OriginalBalance GLOB '0.*' OR OriginalBalance GLOB '-0.*'))),
  RemainingBalance VARCHAR(24) CHECK (RemainingBalance IS NULL OR (RemainingBalance GLOB '*[0-9]' AND RemainingBalance NOT GLOB '*[^0-9.-]*' AND RemainingBalance NOT GLOB '?*-*' AND RemainingBalance NOT GLOB '*.*.*' AND RemainingBalance NOT GLOB '*.*0' AND RemainingBalance NOT GLOB '*.?????*' AND (RemainingBalance GLOB '[1-9]*' OR RemainingBalance GLOB '-[1-9]*' OR RemainingBalance = '0' OR RemainingBalance GLOB '0.*' OR RemainingBalance GLOB '-0.*'))),
  CoversAllServicesFlag SMALLINT,
  ShowOnSeparateBillFlag SMALLINT,
  LateProcessingCode VARCHAR(10),
  CreateUserID VARCHAR(40),
  CreateDateTime TIMESTAMP CHECK (CreateDateTime IS datetime(CreateDateTime, '+0 days'))
);
CREATE INDEX tblPurchaseOrder_Customer ON tblPurchaseOrder (CustomerKey, PODate, PurchaseOrderNumber, PurchaseOrderKey);

-- Services of customers. Status is one of R N O A C I S U. Login compares without regard to
-- case. ModifyCount belongs to the client application.
CREATE TABLE tblService (
  ServiceKey INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomerKey INTEGER,
  ServiceID VARCHAR(40),
  OriginalServiceKey INTEGER,
  ServiceType VARCHAR(40),
  ServicePeriod VARCHAR(40),
  OfferCode VARCHAR(40),
  PromotionID VARCHAR(40),
  PurchaseOrderKey INTEGER,
  ParentServiceKey INTEGER,
  AccountFlag SMALLINT,
  Status VARCHAR(10),
  CancelReasonCode VARCHAR(40),
  ResellerKey INTEGER,
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  EndDate DATE CHECK (EndDate IS date(EndDate, '+0 days')),
  CancelDate DATE CHECK (CancelDate IS date(CancelDate, '+0 days')),
  PrepaidChargedThroughDate DATE CHECK (PrepaidChargedThroughDate IS date(PrepaidChargedThroughDate, '+0 days')),
  PostpaidChargedThroughDate DATE CHECK (PostpaidChargedThroughDate IS date(PostpaidChargedThroughDate, '+0 days')),
  UsageChargedThroughDate DATE CHECK (UsageChargedThroughDate IS date(UsageChargedThroughDate, '+0 days')),
  LastChargeDate DATE CHECK (LastChargeDate IS date(LastChargeDate, '+0 days')),
  LastChargeDay SMALLINT,
  NextChargeDate DATE CHECK (NextChargeDate IS date(NextChargeDate, '+0 days')),
  NextChargeDay SMALLINT,
  NextChargeRunDate DATE CHECK (NextChargeRunDate IS date(NextChargeRunDate, '+0 days')),
  LastChargeRunDate DATE CHECK (LastChargeRunDate IS date(LastChargeRunDate, '+0 days')),
  FreeOpenFlag SMALLINT,
  FreeCloseFlag SMALLINT,
  SwitchOperation VARCHAR(10),
  SwitchServiceType VARCHAR(40),
  SwitchServicePeriod VARCHAR(40),
  SwitchPromotionID VARCHAR(40),
  SwitchChargeFlag SMALLINT,
  DiscountRate REAL,
  DiscountAccountCode VARCHAR(20),
  Login VARCHAR(128) COLLATE NOCASE,
  Password VARCHAR(128),
  Name VARCHAR(255),
  Notes TEXT,
  CreateUserID VARCHAR(40),
  CreateDateTime TIMESTAMP CHECK (CreateDateTime IS datetime(CreateDateTime, '+0 days')),
  ModifyCount INTEGER DEFAULT 0
);
CREATE INDEX tblService_Customer ON tblService (CustomerKey, ServiceID, ServiceKey);
CREATE INDEX tblService_Parent ON tblService (ParentServiceKey);
CREATE INDEX tblService_Login ON tblService (Login);

-- Answers of a service to the questions of its type.
CREATE TABLE tblServiceInfoResponse (
  ServiceInfoResponseKey INTEGER PRIMARY KEY AUTOINCREMENT,
  ServiceKey INTEGER,
  ServiceInfoCode VARCHAR(40),
  ResponseDate DATE CHECK (ResponseDate IS date(ResponseDate, '+0 days')),
  Response VARCHAR(255)
);
CREATE INDEX tblServiceInfoResponse_Service ON tblServiceInfoResponse (ServiceKey);

-- History of the promotions and offer codes given to a service.
CREATE TABLE tblServicePromotion (
  ServicePromotionKey INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomerKey INTEGER,
  ServiceKey INTEGER,
  PromotionID VARCHAR(40),
  OfferCode VARCHAR(40),
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  CreateUserID VARCHAR(40),
  CreateDateTime TIMESTAMP CHECK (CreateDateTime IS datetime(CreateDateTime, '+0 days'))
);
CREATE INDEX tblServicePromotion_Service ON tblServicePromotion (ServiceKey);

-- History of quantities taken from answers to quantity questions.
CREATE TABLE tblServiceQuantity (
  ServiceQuantityKey INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomerKey INTEGER,
  ServiceKey INTEGER,
  Quantity INTEGER,
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  CreateUserID VARCHAR(40),
  CreateDateTime TIMESTAMP CHECK (CreateDateTime IS datetime(CreateDateTime, '+0 days'))
);
CREATE INDEX tblServiceQuantity_Service ON tblServiceQuantity (ServiceKey);

-- Work orders. Type S marks service work orders, Status T open ones.
CREATE TABLE tblEvent (
  EventKey INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomerKey INTEGER,
  CustomerID VARCHAR(40),
  ServiceKey INTEGER,
  OriginalServiceKey INTEGER,
  SortingDate DATE CHECK (SortingDate IS date(SortingDate, '+0 days')),
  Status VARCHAR(10),
  Type VARCHAR(10),
  SubType VARCHAR(10),
  AssignmentType VARCHAR(10),
  Assignee VARCHAR(40),
  Priority VARCHAR(10),
  EventClass VARCHAR(40),
  TimeToComplete INTEGER,
  BillStatus VARCHAR(10),
  ProcessStatus VARCHAR(10),
  EntryDate DATE CHECK (EntryDate IS date(EntryDate, '+0 days')),
  EventDate DATE CHECK (EventDate IS date(EventDate, '+0 days')),
  DueDate DATE CHECK (DueDate IS date(DueDate, '+0 days')),
  CompletionDate DATE CHECK (CompletionDate IS date(CompletionDate, '+0 days')),
  EntryUserID VARCHAR(40),
  CompletionUserID VARCHAR(40),
  Notes TEXT,
  Resolution TEXT
);
CREATE INDEX tblEvent_Service ON tblEvent (ServiceKey, Type, Status);

-- Journal records: one row per charged span of a service.
CREATE TABLE tblJournal (
  JournalKey INTEGER PRIMARY KEY AUTOINCREMENT,
  PostDate DATE CHECK (PostDate IS date(PostDate, '+0 days')),
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  EndDate DATE CHECK (EndDate IS date(EndDate, '+0 days')),
  SourceCustomerKey INTEGER,
  BillingCustomerKey INTEGER,
  ServiceKey INTEGER,
  LinkedJournalKey INTEGER,
  LinkOperation VARCHAR(10),
  Type VARCHAR(10),
  SubType VARCHAR(10),
  Description VARCHAR(80),
  DebitAmount VARCHAR(24) CHECK (DebitAmount IS NULL OR (DebitAmount GLOB '*[0-9]' AND DebitAmount NOT GLOB '*[^0-9.-]*' AND DebitAmount NOT GLOB '?*-*' AND DebitAmount NOT GLOB '*.*.*' AND DebitAmount NOT GLOB '*.*0' AND DebitAmount NOT GLOB '*.?????*' AND (DebitAmount GLOB '[1-9]*' OR DebitAmount GLOB '-[1-9]*' OR DebitAmount = '0' OR DebitAmount GLOB '0.*' OR DebitAmount GLOB '-0.*'))),
  CreditAmount VARCHAR(24) CHECK (CreditAmount IS NULL OR (CreditAmount GLOB '*[0-9]' AND CreditAmount NOT GLOB '*[^0-9.-]*' AND CreditAmount NOT GLOB '?*-*' AND CreditAmount NOT GLOB '*.*.*' AND CreditAmount NOT GLOB '*.*0' AND CreditAmount NOT GLOB '*.?????*' AND (CreditAmount GLOB '[1-9]*' OR CreditAmount GLOB '-[1-9]*' OR CreditAmount = '0' OR CreditAmount GLOB '0.*' OR CreditAmount GLOB '-0.*'))),
  TaxStatus VARCHAR(10),
  BillStatus VARCHAR(10),
  BillKey INTEGER,
  ExportBatch INTEGER,
  CreateUserID VARCHAR(40),
  CreateDateTime TIMESTAMP CHECK (CreateDateTime IS datetime(CreateDateTime, '+0 days'))
);
CREATE INDEX tblJournal_Billing ON tblJournal (BillingCustomerKey, BillStatus);

-- Item lines of a journal record (revenue, discount and tax lines).
CREATE TABLE tblJournalItem (
  JournalItemKey INTEGER PRIMARY KEY AUTOINCREMENT,
  JournalKey INTEGER,
  Sequence SMALLINT,
  ItemDate DATE CHECK (ItemDate IS date(ItemDate, '+0 days')),
  AccountCode VARCHAR(20),
  Description VARCHAR(60),
  DebitAmount VARCHAR(24) CHECK (DebitAmount IS NULL OR (DebitAmount GLOB '*[0-9]' AND DebitAmount NOT GLOB '*[^0-9.-]*' AND DebitAmount NOT GLOB '?*-*' AND DebitAmount NOT GLOB '*.*.*' AND DebitAmount NOT GLOB '*.*0' AND DebitAmount NOT GLOB '*.?????*' AND (DebitAmount GLOB '[1-9]*' OR DebitAmount GLOB '-[1-9]*' OR DebitAmount = '0' OR DebitAmount GLOB '0.*' OR DebitAmount GLOB '-0.*'))),
  CreditAmount VARCHAR(24) CHECK (CreditAmount IS NULL OR (CreditAmount GLOB '*[0-9]' AND CreditAmount NOT GLOB '*[^0-9.-]*' AND CreditAmount NOT GLOB '?*-*' AND CreditAmount NOT GLOB '*.*.*' AND CreditAmount NOT GLOB '*.*0' AND CreditAmount NOT GLOB '*.?????*' AND (CreditAmount GLOB '[1-9]*' OR CreditAmount GLOB '-[1-9]*' OR CreditAmount = '0' OR CreditAmount GLOB '0.*' OR CreditAmount GLOB '-0.*'))),
  TaxStatus VARCHAR(10),
  UNIQUE (JournalKey, Sequence)
);

-- Tax definitions by code, each valid from StartDate to EndDate (empty: no bound).
CREATE TABLE tblTax (
  TaxKey INTEGER PRIMARY KEY AUTOINCREMENT,
  TaxCode VARCHAR(40),
  StartDate DATE CHECK (StartDate IS date(StartDate, '+0 days')),
  EndDate DATE CHECK (EndDate IS date(EndDate, '+0 days')),
  Description VARCHAR(255)
);
CREATE INDEX tblTax_Code ON tblTax (TaxCode, StartDate);

-- Ordered items of a tax: Operation 1 to 4, TaxItemType A or C, TaxRate in percent.
CREATE TABLE tblTaxItem (
  TaxItemKey INTEGER PRIMARY KEY AUTOINCREMENT,
  TaxKey INTEGER,
  Sequence SMALLINT,
  Description VARCHAR(255),
  Operation SMALLINT,
  TaxItemType VARCHAR(10),
  AccountCodeMask VARCHAR(255),
  MinAmount VARCHAR(24) CHECK (MinAmount IS NULL OR (MinAmount GLOB '*[0-9]' AND MinAmount NOT GLOB '*[^0-9.-]*' AND MinAmount NOT GLOB '?*-*' AND MinAmount NOT GLOB '*.*.*' AND MinAmount NOT GLOB '*.*0' AND MinAmount NOT GLOB '*.?????*' AND (MinAmount GLOB '[1-9]*' OR MinAmount GLOB '-[1-9]*' OR MinAmount = '0' OR MinAmount GLOB '0.*' OR MinAmount GLOB '-0.*'))),
  MaxAmount VARCHAR(24) CHECK (MaxAmount IS NULL OR (MaxAmount GLOB '*[0-9]' AND MaxAmount NOT GLOB '*[^0-9.-]*' AND MaxAmount NOT GLOB '?*-*' AND MaxAmount NOT GLOB '*.*.*' AND MaxAmount NOT GLOB '*.*0' AND MaxAmount NOT GLOB '*.?????*' AND (MaxAmount GLOB '[1-9]*' OR MaxAmount GLOB '-[1-9]*' OR MaxAmount = '0' OR MaxAmount GLOB '0.*' OR MaxAmount GLOB '-0.*'))),
  MinTax VARCHAR(24) CHECK (MinTax IS NULL OR (MinTax GLOB '*[0-9]' AND MinTax NOT GLOB '*[^0-9.-]*' AND MinTax NOT GLOB '?*-*' AND MinTax NOT GLOB '*.*.*' AND MinTax NOT GLOB '*.*0' AND MinTax NOT GLOB '*.?????*' AND (MinTax GLOB '[1-9]*' OR MinTax GLOB '-[1-9]*' OR MinTax = '0' OR MinTax GLOB '0.*' OR MinTax GLOB '-0.*'))),
  MaxTax VARCHAR(24) CHECK (MaxTax IS NULL OR (MaxTax GLOB '*[0-9]' AND MaxTax NOT GLOB '*[^0-9.-]*' AND MaxTax NOT GLOB '?*-*' AND MaxTax NOT GLOB '*.*.*' AND MaxTax NOT GLOB '*.*0' AND MaxTax NOT GLOB '*.?????*' AND (MaxTax GLOB '[1-9]*' OR MaxTax GLOB '-[1-9]*' OR MaxTax = '0' OR MaxTax GLOB '0.*' OR MaxTax GLOB '-0.*'))),
  TaxRate REAL,
  AccountCode VARCHAR(20)
);
CREATE INDEX tblTaxItem_Tax ON tblTaxItem (TaxKey, Sequence);

-- Prices of the built-in rating component: Amount per full period, and an optional opening
-- charge. An empty PromotionID applies to any promotion.
CREATE TABLE tblRate (
  RateKey INTEGER PRIMARY KEY AUTOINCREMENT,
  ServiceType VARCHAR(40),
  ServicePeriod VARCHAR(40),
  PromotionID VARCHAR(40),
  AccountCode VARCHAR(20),
  Description VARCHAR(80),
  Amount VARCHAR(24) CHECK (Amount IS NULL OR (Amount GLOB '*[0-9]' AND Amount NOT GLOB '*[^0-9.-]*' AND Amount NOT GLOB '?*-*' AND Amount NOT GLOB '*.*.*' AND Amount NOT GLOB '*.*0' AND Amount NOT GLOB '*.?????*' AND (Amount GLOB '[1-9]*' OR Amount GLOB '-[1-9]*' OR Amount = '0' OR Amount GLOB '0.*' OR Amount GLOB '-0.*'))),
  OpeningAmount VARCHAR(24) CHECK (OpeningAmount IS NULL OR (OpeningAmount GLOB '*[0-9]' AND OpeningAmount NOT GLOB '*[^0-9.-]*' AND OpeningAmount NOT GLOB '?*-*' AND OpeningAmount NOT GLOB '*.*.*' AND OpeningAmount NOT GLOB '*.*0' AND OpeningAmount NOT GLOB '*.?????*' AND (OpeningAmount GLOB '[1-9]*' OR OpeningAmount GLOB '-[1-9]*' OR OpeningAmount = '0' OR OpeningAmount GLOB '0.*' OR OpeningAmount GLOB '-0.*'))),
  OpeningDescription VARCHAR(80)
);
CREATE UNIQUE INDEX tblRate_Lookup ON tblRate (ServiceType, ServicePeriod, (COALESCE(PromotionID, '')));

-- Texts of the built-in language component: SourceText in LanguageCode reads TranslatedText.
CREATE TABLE tblTranslation (
  TranslationKey INTEGER PRIMARY KEY AUTOINCREMENT,
  LanguageCode VARCHAR(20),
  SourceText VARCHAR(255),
  TranslatedText VARCHAR(255),
  UNIQUE (LanguageCode, SourceText)
);
