-- Sample data of Kelpwater Communications, a small regional provider of
-- internet access, mail and hosting: the catalogue, the reference tables,
-- taxes, prices and three customers. Every demo and component test starts
-- from it, with schema/sample/LyxService63S.ini as the settings file.
--
-- Conventions (the same file loads on SQLite and PostgreSQL):
--   * every INSERT names its columns; values are plain literals only;
--   * generated keys are given explicitly so that other rows can refer to
--     them (the loader moves the PostgreSQL sequences past them);
--   * amounts are exact decimal text: '19.95', '0', '-12.5' (no trailing
--     zeros, at most four decimals); dates 'YYYY-MM-DD', date-times
--     'YYYY-MM-DD HH:MM:SS'; flags 0 or 1;
--   * texts are plain ASCII, also the Spanish translations.
-- There are no services, work orders or journal records: tests create them.
--
-- What the catalogue holds, by code:
--   service types  DSL          internet access, an account (login), asks three questions
--                  DSL-TRIAL    the free-trial form of DSL (suffix -TRIAL of the INI)
--                  EMAIL        mailbox, an account, asks the quantity question
--                  WEBHOST      web hosting, an account, routes work orders to a user
--                  DOMAIN       domain name, routes work orders to the system
--                  STATICIP     static IP address; has no period map rows, so it is
--                               sold with every period of period type 0
--                  SUPPORT      support plan; routes no work orders at all
--                  BIZPACK      the business bundle (package BIZBUNDLE), asks nothing
--   periods        30D 1W 1M 3M 12M, and TERM12 (a 12-month contract billed
--                  half-yearly: two intervals, then the service ends)
--   promotions     STANDARD (no free interval), FREEMONTH (1 month free),
--                  TRIAL14 (14 days free), TWOWEEKS (2 weeks free), BIZ
--                  (bundle pricing), SPRING23 (an old offer)
--   offer codes    WELCOME, TRYDSL reusable; FM-7Q2K9, FM-3XW8D, BIZ-40411
--                  single use; SPRING23 expired; LAUNCH2099 not valid yet
--   taxes          STATE (two validity rows), METRO (all four operations,
--                  thresholds, least and greatest tax), IVA (all revenue),
--                  EXEMPT (no items)
--   customers      C1001 business, open bills, discount, purchase orders;
--                  C1002 its clinic (parent C1001, posts into its balance);
--                  C1003 residential, Spanish, pesos (no decimals), prebilled

-- ---------------------------------------------------------------------------
-- Currencies, accounts, resellers, event classes
-- ---------------------------------------------------------------------------

INSERT INTO tblCurrency (CurrencyCode, Description, DecimalPlaces, EditFormat, DisplayFormat,
                         ReportFormat, BillFormat)
VALUES ('USD', 'US dollar', 2, '0.00', '$#,##0.00', '#,##0.00', '$#,##0.00'),
       ('CLP', 'Chilean peso', 0, '0', '"CLP "#,##0', '#,##0', '"CLP "#,##0');

-- Account types: R revenue, T tax payable, D discount.
INSERT INTO tblAccount (AccountCode, Description, AccountType, Status)
VALUES ('2200', 'State sales tax payable', 'T', 'A'),
       ('2210', 'City tax payable', 'T', 'A'),
       ('2220', 'Emergency services surcharge payable', 'T', 'A'),
       ('2230', 'Gross receipts levy payable', 'T', 'A'),
       ('2240', 'Value added tax payable', 'T', 'A'),
       ('4000', 'Internet access revenue', 'R', 'A'),
       ('4090', 'Dial-up revenue (retired)', 'R', 'I'),
       ('4100', 'Mailbox revenue', 'R', 'A'),
       ('4200', 'Web hosting revenue', 'R', 'A'),
       ('4300', 'Domain registration revenue', 'R', 'A'),
       ('4400', 'Static IP revenue', 'R', 'A'),
       ('4500', 'Support plan revenue', 'R', 'A'),
       ('4600', 'Business bundle revenue', 'R', 'A'),
       ('4900', 'Loyalty discount', 'D', 'A'),
       ('4910', 'Promotional discount', 'D', 'A'),
       ('4920', 'Partner discount', 'D', 'A');

INSERT INTO tblReseller (ResellerKey, ResellerID, Description)
VALUES (1, 'DIRECT', 'Kelpwater direct sales'),
       (2, 'COASTLINK', 'Coastlink Partners'),
       (3, 'MESANET', 'Mesa Net Resellers');

-- The five service classes are the ones the [Event] section of the INI names.
INSERT INTO tblEventClass (EventClass, Description, Status, BillStatus)
VALUES ('SVCOPEN', 'Service open', 'A', 'N'),
       ('SVCMOD', 'Service modify', 'A', 'N'),
       ('SVCCLOSE', 'Service close', 'A', 'N'),
       ('SVCSUSP', 'Service suspend', 'A', 'N'),
       ('SVCUNSUSP', 'Service unsuspend', 'A', 'N'),
       ('CALLBACK', 'Customer callback', 'A', 'B');

-- ---------------------------------------------------------------------------
-- Processing schedules
-- ---------------------------------------------------------------------------

-- MONTHLY: one month at a time, charged in advance to the end of the first
-- billing period (order operation 3), last period cut at the through date.
-- MONTHLY-PRE: charged one month ahead (prebill count 1), charge runs three
-- days after the charge date, new services charged to the end of the
-- customer's cycle (order operation 2) and whole periods (round up).
INSERT INTO tblProcessingSchedule (ProcessingScheduleKey, ProcessingScheduleID, Description,
                                   Status, "interval", IntervalUnit, PeriodEndDays,
                                   OrderOperation, OrderRoundUp, PrebillIntervalCount,
                                   ChargeOffset, ChargeIntervalCount, CollectionOffset,
                                   CollectionSync, BillOffset, BillSync, BillDueDateOffset)
VALUES (1, 'MONTHLY', 'Monthly, charged in advance', 'A', 1, 'M', '1,14,28', 3, 0, 0, 0, 1,
        0, 0, 0, 0, 14),
       (2, 'MONTHLY-PRE', 'Monthly, prebilled one month, charged three days later', 'A', 1,
        'M', '31', 2, 1, 1, 3, 1, 2, 1, 2, 1, 10);

-- ---------------------------------------------------------------------------
-- Service catalogue
-- ---------------------------------------------------------------------------

-- Questions. LINEPHONE, MODEMSERIAL, SITEPLAN, DOMAINNAME and SUPPORTLEVEL
-- must be answered before a service is ready for processing; EXTRAMAILBOX is
-- the quantity question; SITEPLAN and SUPPORTLEVEL offer their answers.
INSERT INTO tblServiceInfo (ServiceInfoCode, Description, RequiredFlag, LockedFlag,
                            AllowInputFlag, ModifyEventFlag, QuantityFlag)
VALUES ('LINEPHONE', 'Line phone number', 1, 0, 1, 1, 0),
       ('MODEMSERIAL', 'Modem serial number', 1, 0, 1, 1, 0),
       ('INSTALLADDR', 'Installation address', 0, 0, 1, 0, 0),
       ('EXTRAMAILBOX', 'Additional mailboxes', 0, 0, 1, 0, 1),
       ('SITEPLAN', 'Hosting plan', 1, 0, 1, 1, 0),
       ('DOMAINNAME', 'Domain name', 1, 1, 1, 1, 0),
       ('IPADDRESS', 'Assigned IP address', 0, 1, 0, 1, 0),
       ('SUPPORTLEVEL', 'Support level', 1, 0, 1, 0, 0);

INSERT INTO tblServiceInfoItem (ServiceInfoCode, Sequence, Description)
VALUES ('SITEPLAN', 1, 'Starter'),
       ('SITEPLAN', 2, 'Business'),
       ('SITEPLAN', 3, 'Commerce'),
       ('SUPPORTLEVEL', 1, 'Business hours'),
       ('SUPPORTLEVEL', 2, 'Extended hours'),
       ('SUPPORTLEVEL', 3, 'Around the clock');

-- Assignment types: G a group, U a user (both need the assignee), A anyone,
-- S the system; empty writes no work order.
INSERT INTO tblServiceType (ServiceType, AccountFlag, Description, Notes, SwitchOperation,
                            SwitchServiceType, SwitchServicePeriod, SwitchPromotionID,
                            SwitchChargeFlag, OpenAssignmentType, OpenAssignee,
                            ModifyAssignmentType, ModifyAssignee, CloseAssignmentType,
                            CloseAssignee, ServerGroupID, PackageID)
VALUES ('DSL', 1, 'DSL internet access', 'Up to 100 Mbit/s on a copper line', NULL, NULL, NULL,
        NULL, 0, 'G', 'PROVISION', 'G', 'PROVISION', 'S', NULL, 'RADIUS01', NULL),
       ('DSL-TRIAL', 1, 'DSL internet access, free trial',
        'Becomes the ordered DSL service when the trial ends', 'E', 'DSL', '1M', 'STANDARD', 1,
        'G', 'PROVISION', 'G', 'PROVISION', 'S', NULL, 'RADIUS01', NULL),
       ('EMAIL', 1, 'Email mailbox', '5 GB mailbox with webmail', NULL, NULL, NULL, NULL, 0,
        'A', NULL, 'A', NULL, 'A', NULL, 'MAIL01', NULL),
       ('WEBHOST', 1, 'Web hosting', 'Shared hosting with FTP access', NULL, NULL, NULL, NULL, 0,
        'U', 'rquinn', 'U', 'rquinn', 'U', 'rquinn', 'WEB01', NULL),
       ('DOMAIN', 0, 'Domain name', 'Registration and DNS', NULL, NULL, NULL, NULL, 0, 'S', NULL,
        'S', NULL, 'S', NULL, NULL, NULL),
       ('STATICIP', 0, 'Static IP address', NULL, NULL, NULL, NULL, NULL, 0, 'G', 'NETOPS', 'G',
        'NETOPS', 'G', 'NETOPS', NULL, NULL),
       ('SUPPORT', 0, 'Support plan', 'Telephone and remote support', NULL, NULL, NULL, NULL, 0,
        NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
       ('BIZPACK', 0, 'Business bundle', 'Internet, mailboxes and a domain in one price', NULL,
        NULL, NULL, NULL, 0, 'A', NULL, NULL, NULL, 'A', NULL, NULL, 'BIZBUNDLE');

INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode)
VALUES ('DSL', 1, 'LINEPHONE'),
       ('DSL', 2, 'MODEMSERIAL'),
       ('DSL', 3, 'INSTALLADDR'),
       ('DSL-TRIAL', 1, 'LINEPHONE'),
       ('DSL-TRIAL', 2, 'MODEMSERIAL'),
       ('DSL-TRIAL', 3, 'INSTALLADDR'),
       ('EMAIL', 1, 'EXTRAMAILBOX'),
       ('WEBHOST', 1, 'SITEPLAN'),
       ('WEBHOST', 2, 'DOMAINNAME'),
       ('DOMAIN', 1, 'DOMAINNAME'),
       ('STATICIP', 1, 'IPADDRESS'),
       ('SUPPORT', 1, 'SUPPORTLEVEL');

-- No two periods share unit and interval, so the period order is the same
-- on every database. TERM12 has period type 1: it is offered only where a
-- period map names it.
INSERT INTO tblServicePeriod (ServicePeriod, Description, ServiceInterval, ServiceIntervalUnit,
                              ServicePeriodType, EndIntervalCount, CreditInterval,
                              CreditIntervalUnit)
VALUES ('30D', '30 days', 30, 'D', 0, NULL, NULL, NULL),
       ('1W', '1 week', 1, 'W', 0, 0, NULL, NULL),
       ('1M', '1 month', 1, 'M', 0, 0, NULL, NULL),
       ('3M', '3 months', 3, 'M', 0, 0, 1, 'M'),
       ('12M', '12 months', 12, 'M', 0, 0, 1, 'M'),
       ('TERM12', '12-month contract, billed half-yearly', 6, 'M', 1, 2, NULL, NULL);

INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod)
VALUES ('DSL', '1M'),
       ('DSL', '3M'),
       ('DSL', '12M'),
       ('DSL', 'TERM12'),
       ('DSL-TRIAL', '1M'),
       ('DSL-TRIAL', '3M'),
       ('DSL-TRIAL', '12M'),
       ('EMAIL', '1M'),
       ('EMAIL', '12M'),
       ('WEBHOST', '1M'),
       ('WEBHOST', '12M'),
       ('DOMAIN', '12M'),
       ('SUPPORT', '1W'),
       ('SUPPORT', '30D'),
       ('SUPPORT', '1M'),
       ('BIZPACK', '1M'),
       ('BIZPACK', '12M');

-- Headings of the type list. BIZITEMS is shown for the children of a
-- business bundle only; EMAIL is listed under two headings.
INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, PackageID, Sequence, Description, Notes)
VALUES ('INTERNET', NULL, 1, 'Internet access', NULL),
       ('HOSTING', NULL, 2, 'Email and hosting', NULL),
       ('ADDONS', NULL, 3, 'Add-ons', 'Extras for an existing connection'),
       ('BUNDLES', NULL, 4, 'Business bundles', NULL),
       ('BIZITEMS', 'BIZBUNDLE', 5, 'Bundle items', 'What a business bundle is made of');

INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType)
VALUES ('INTERNET', 1, 'DSL'),
       ('HOSTING', 1, 'EMAIL'),
       ('HOSTING', 2, 'WEBHOST'),
       ('HOSTING', 3, 'DOMAIN'),
       ('ADDONS', 1, 'STATICIP'),
       ('ADDONS', 2, 'SUPPORT'),
       ('ADDONS', 3, 'EMAIL'),
       ('BUNDLES', 1, 'BIZPACK'),
       ('BIZITEMS', 1, 'DSL'),
       ('BIZITEMS', 2, 'EMAIL'),
       ('BIZITEMS', 3, 'DOMAIN'),
       ('BIZITEMS', 4, 'STATICIP'),
       ('BIZITEMS', 5, 'SUPPORT');

-- The business bundle. A new bundle gets one DSL line, three mailboxes and a
-- domain (initial quantities); children without an item period take the
-- bundle's period, the domain always runs yearly.
INSERT INTO tblPackage (PackageID, ServicePeriod, Description, Notes)
VALUES ('BIZBUNDLE', '1M', 'Business bundle', 'One line, up to ten mailboxes, extras');

INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence, Description, Notes,
                                 MinQuantity, MaxQuantity)
VALUES (1, 'BIZBUNDLE', 1, 'Connection', 'Exactly one internet line', 1, 1),
       (2, 'BIZBUNDLE', 2, 'Mailboxes', NULL, 1, 10),
       (3, 'BIZBUNDLE', 3, 'Extras', 'Optional services', 0, 6);

-- STATICIP has no limit of its own (MaxQuantity empty); its group's limit holds.
INSERT INTO tblPackageItem (PackageItemKey, PackageItemGroupKey, Sequence, ServiceType,
                            ServicePeriod, InitialQuantity, MinQuantity, MaxQuantity)
VALUES (1, 1, 1, 'DSL', NULL, 1, 1, 1),
       (2, 2, 1, 'EMAIL', NULL, 3, 1, 10),
       (3, 3, 1, 'DOMAIN', '12M', 1, 0, 3),
       (4, 3, 2, 'STATICIP', NULL, 0, 0, NULL),
       (5, 3, 3, 'SUPPORT', '1M', 0, 0, 1);

-- ---------------------------------------------------------------------------
-- Promotions and offer codes
-- ---------------------------------------------------------------------------

-- A free interval turns a new DSL service into DSL-TRIAL; WEBHOST has no
-- trial type, so TWOWEEKS gives it no free weeks.
INSERT INTO tblPromotion (PromotionID, Description, Notes, StartDate, EndDate, PromotionType,
                          FreeInterval, FreeIntervalUnit)
VALUES ('STANDARD', 'Standard pricing', NULL, '2020-01-01', NULL, 0, 0, NULL),
       ('FREEMONTH', 'First month free', 'Trial of one month, then the ordered service',
        '2024-01-01', NULL, 1, 1, 'M'),
       ('TRIAL14', '14-day free trial', NULL, '2024-06-01', NULL, 1, 14, 'D'),
       ('TWOWEEKS', 'Two weeks free', NULL, '2025-01-01', '2030-12-31', 1, 2, 'W'),
       ('BIZ', 'Business bundle pricing', 'Bundle items are included in the bundle price',
        '2022-01-01', NULL, 0, NULL, NULL),
       ('SPRING23', 'Spring 2023 offer', 'Ended', '2023-03-01', '2023-05-31', 1, 1, 'M');

INSERT INTO tblPromotionServiceTypeMap (PromotionServiceTypeMapKey, PromotionID, ServiceType,
                                        ServicePeriod)
VALUES (1, 'STANDARD', 'DSL', '1M'),
       (2, 'STANDARD', 'DSL', '3M'),
       (3, 'STANDARD', 'DSL', '12M'),
       (4, 'STANDARD', 'DSL', 'TERM12'),
       (5, 'STANDARD', 'EMAIL', '1M'),
       (6, 'STANDARD', 'EMAIL', '12M'),
       (7, 'STANDARD', 'WEBHOST', '1M'),
       (8, 'STANDARD', 'WEBHOST', '12M'),
       (9, 'STANDARD', 'DOMAIN', '12M'),
       (10, 'STANDARD', 'STATICIP', NULL),
       (11, 'STANDARD', 'SUPPORT', '1W'),
       (12, 'STANDARD', 'SUPPORT', '30D'),
       (13, 'STANDARD', 'SUPPORT', '1M'),
       (14, 'FREEMONTH', 'DSL', '1M'),
       (15, 'FREEMONTH', 'DSL', '3M'),
       (16, 'FREEMONTH', 'DSL', '12M'),
       (17, 'FREEMONTH', 'EMAIL', '1M'),
       (18, 'TRIAL14', 'DSL', '1M'),
       (19, 'TWOWEEKS', 'DSL', '1M'),
       (20, 'TWOWEEKS', 'WEBHOST', '1M'),
       (21, 'BIZ', 'BIZPACK', '1M'),
       (22, 'BIZ', 'BIZPACK', '12M'),
       (23, 'SPRING23', 'DSL', '1M');

-- Market areas of company 1: by customer type, by reseller and by region.
INSERT INTO tblMarketAreaMap (MarketAreaMapKey, CompanyKey, ResellerKey, CustomerType,
                              RegionKey, MarketAreaID)
VALUES (1, 1, NULL, 'R', NULL, 'HOME'),
       (2, 1, NULL, 'B', NULL, 'BUSINESS'),
       (3, 1, 2, NULL, NULL, 'PARTNER'),
       (4, 1, NULL, NULL, 3, 'NORTHCOAST');

INSERT INTO tblMarketAreaPromotionMap (MarketAreaID, PromotionID)
VALUES ('HOME', 'STANDARD'),
       ('HOME', 'FREEMONTH'),
       ('HOME', 'TRIAL14'),
       ('HOME', 'TWOWEEKS'),
       ('BUSINESS', 'STANDARD'),
       ('BUSINESS', 'BIZ'),
       ('PARTNER', 'STANDARD'),
       ('PARTNER', 'TRIAL14'),
       ('NORTHCOAST', 'STANDARD'),
       ('NORTHCOAST', 'FREEMONTH');

-- Status 0 reusable, 2 single use and still free.
INSERT INTO tblOfferCode (OfferCode, Description, StartDate, EndDate, Status, PromotionID,
                          ServiceKey)
VALUES ('WELCOME', 'Welcome offer', '2024-01-01', NULL, 0, 'FREEMONTH', NULL),
       ('TRYDSL', 'DSL trial, until the end of 2030', '2024-06-01', '2030-12-31', 0, 'TRIAL14',
        NULL),
       ('FM-7Q2K9', 'First month free voucher', '2025-01-01', NULL, 2, 'FREEMONTH', NULL),
       ('FM-3XW8D', 'First month free voucher', '2025-01-01', NULL, 2, 'FREEMONTH', NULL),
       ('BIZ-40411', 'Business bundle voucher', '2025-03-01', '2030-12-31', 2, 'BIZ', NULL),
       ('SPRING23', 'Spring 2023 offer (expired)', '2023-03-01', '2023-05-31', 0, 'SPRING23',
        NULL),
       ('LAUNCH2099', 'Launch offer, not valid yet', '2099-01-01', NULL, 0, 'FREEMONTH', NULL);

-- ---------------------------------------------------------------------------
-- Taxes
-- ---------------------------------------------------------------------------

-- Operation: 1 written, 2 kept only, 3 written and compound (the base takes
-- the taxes before it), 4 kept only and compound. Item type A taxes the
-- accounts that match the mask, C the others (all of them without a mask).
INSERT INTO tblTax (TaxKey, TaxCode, StartDate, EndDate, Description)
VALUES (1, 'STATE', '2020-01-01', '2025-06-30', 'State sales tax 6%'),
       (2, 'STATE', '2025-07-01', NULL, 'State sales tax 6.5%'),
       (3, 'METRO', '2022-01-01', NULL, 'State and city taxes, metro area'),
       (4, 'IVA', '2021-01-01', NULL, 'Value added tax'),
       (5, 'EXEMPT', '2020-01-01', NULL, 'Tax exempt');

-- Domains (43) and support (45) are not subject to state sales tax.
INSERT INTO tblTaxItem (TaxItemKey, TaxKey, Sequence, Description, Operation, TaxItemType,
                        AccountCodeMask, MinAmount, MaxAmount, MinTax, MaxTax, TaxRate,
                        AccountCode)
VALUES (1, 1, 1, 'State sales tax [[TaxRate]]%', 1, 'A', '40,41,42,44,46', NULL, NULL, NULL,
        NULL, 6, '2200'),
       (2, 2, 1, 'State sales tax [[TaxRate]]%', 1, 'A', '40,41,42,44,46', NULL, NULL, NULL,
        NULL, 6.5, '2200'),
       (3, 3, 1, 'State sales tax [[TaxRate]]% on [[Amount]]', 1, 'A', '40,41,42,44,46', '0',
        NULL, NULL, NULL, 6.5, '2200'),
       (4, 3, 2, 'Gross receipts levy', 2, 'C', NULL, NULL, NULL, NULL, NULL, 1, '2230'),
       (5, 3, 3, 'Infrastructure fund', 4, 'A', '4*', NULL, NULL, NULL, NULL, 0.5, '2230'),
       (6, 3, 4, 'City tax [[TaxRate]]%', 3, 'C', '45', NULL, NULL, NULL, NULL, 2, '2210'),
       (7, 3, 5, 'Emergency services surcharge [[TaxRate]]%', 1, 'A', '40,44', '10', '500',
        '0.25', '5', 3, '2220'),
       (8, 4, 1, 'IVA [[TaxRate]]%', 1, 'C', NULL, NULL, NULL, NULL, NULL, 19, '2240');

-- ---------------------------------------------------------------------------
-- Prices of the rating component and translations of the language component
-- ---------------------------------------------------------------------------

-- One row per sold type and period with an empty PromotionID (any
-- promotion); BIZ rows price the items of a bundle at 0.
INSERT INTO tblRate (RateKey, ServiceType, ServicePeriod, PromotionID, AccountCode, Description,
                     Amount, OpeningAmount, OpeningDescription)
VALUES (1, 'DSL', '1M', NULL, '4000', 'DSL internet, monthly', '39.95', '49',
        'DSL activation'),
       (2, 'DSL', '3M', NULL, '4000', 'DSL internet, quarterly', '113.85', '49',
        'DSL activation'),
       (3, 'DSL', '12M', NULL, '4000', 'DSL internet, yearly', '431.4', NULL, NULL),
       (4, 'DSL', 'TERM12', NULL, '4000', 'DSL internet, contract half-year', '209.7', NULL,
        NULL),
       (5, 'DSL-TRIAL', '1M', NULL, '4000', 'DSL internet, free trial', '0', NULL, NULL),
       (6, 'DSL-TRIAL', '3M', NULL, '4000', 'DSL internet, free trial', '0', NULL, NULL),
       (7, 'DSL-TRIAL', '12M', NULL, '4000', 'DSL internet, free trial', '0', NULL, NULL),
       (8, 'EMAIL', '1M', NULL, '4100', 'Mailbox, monthly', '4.95', NULL, NULL),
       (9, 'EMAIL', '12M', NULL, '4100', 'Mailbox, yearly', '49.5', NULL, NULL),
       (10, 'WEBHOST', '1M', NULL, '4200', 'Web hosting, monthly', '14.95', '25',
        'Web hosting setup'),
       (11, 'WEBHOST', '12M', NULL, '4200', 'Web hosting, yearly', '149.5', '25',
        'Web hosting setup'),
       (12, 'DOMAIN', '12M', NULL, '4300', 'Domain name, yearly', '18', NULL, NULL),
       (13, 'STATICIP', '30D', NULL, '4400', 'Static IP address, 30 days', '10', NULL, NULL),
       (14, 'STATICIP', '1W', NULL, '4400', 'Static IP address, weekly', '2.3077', NULL, NULL),
       (15, 'STATICIP', '1M', NULL, '4400', 'Static IP address, monthly', '10', NULL, NULL),
       (16, 'STATICIP', '3M', NULL, '4400', 'Static IP address, quarterly', '30', NULL, NULL),
       (17, 'STATICIP', '12M', NULL, '4400', 'Static IP address, yearly', '120', NULL, NULL),
       (18, 'SUPPORT', '1W', NULL, '4500', 'Support plan, weekly', '7.5', NULL, NULL),
       (19, 'SUPPORT', '30D', NULL, '4500', 'Support plan, 30 days', '25', NULL, NULL),
       (20, 'SUPPORT', '1M', NULL, '4500', 'Support plan, monthly', '25', NULL, NULL),
       (21, 'BIZPACK', '1M', NULL, '4600', 'Business bundle, monthly', '89', '99',
        'Business bundle activation'),
       (22, 'BIZPACK', '12M', NULL, '4600', 'Business bundle, yearly', '979', '99',
        'Business bundle activation'),
       (23, 'DSL', '1M', 'BIZ', '4000', 'DSL internet, in the bundle', '0', NULL, NULL),
       (24, 'DSL', '12M', 'BIZ', '4000', 'DSL internet, in the bundle', '0', NULL, NULL),
       (25, 'EMAIL', '1M', 'BIZ', '4100', 'Mailbox, in the bundle', '0', NULL, NULL),
       (26, 'EMAIL', '12M', 'BIZ', '4100', 'Mailbox, in the bundle', '0', NULL, NULL),
       (27, 'DOMAIN', '12M', 'BIZ', '4300', 'Domain name, in the bundle', '0', NULL, NULL);

-- Spanish texts for customer C1003: headings and type descriptions of the
-- selection list, journal and discount descriptions.
INSERT INTO tblTranslation (TranslationKey, LanguageCode, SourceText, TranslatedText)
VALUES (1, 'ES', 'Internet access', 'Acceso a internet'),
       (2, 'ES', 'Email and hosting', 'Correo y alojamiento web'),
       (3, 'ES', 'Add-ons', 'Complementos'),
       (4, 'ES', 'Business bundles', 'Paquetes para empresas'),
       (5, 'ES', 'DSL internet access', 'Acceso a internet DSL'),
       (6, 'ES', 'Email mailbox', 'Cuenta de correo'),
       (7, 'ES', 'Web hosting', 'Alojamiento web'),
       (8, 'ES', 'Domain name', 'Nombre de dominio'),
       (9, 'ES', 'Static IP address', 'IP fija'),
       (10, 'ES', 'Support plan', 'Plan de soporte'),
       (11, 'ES', 'DSL internet, monthly', 'Internet DSL, mensual'),
       (12, 'ES', 'DSL internet, quarterly', 'Internet DSL, trimestral'),
       (13, 'ES', 'DSL activation', 'Alta del servicio DSL'),
       (14, 'ES', 'DSL internet, free trial', 'Internet DSL, prueba gratuita'),
       (15, 'ES', 'Mailbox, monthly', 'Cuenta de correo, mensual'),
       (16, 'ES', 'Static IP address, monthly', 'IP fija, mensual'),
       (17, 'ES', 'Support plan, monthly', 'Plan de soporte, mensual'),
       (18, 'ES', 'Partner discount', 'Descuento de socio');

-- ---------------------------------------------------------------------------
-- Customers
-- ---------------------------------------------------------------------------

-- C1001 and C1002 are on the monthly cycle ending on the 14th; C1001 was
-- last charged through 14 December 2026. C1003 is prebilled through January
-- 2027, its period ends on the last day of the month. C1003's LockCount is
-- empty (a row the client never locked).
INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, ResellerKey,
                         LanguageCode, CurrencyCode, Status, ParentCustomerKey,
                         TotalServiceCount, ActiveServiceCount, ProcessingScheduleID, StartDate,
                         LastChargeDate, NextChargeDate, NextChargeRunDate,
                         NextCollectionRunDate, LastCollectionRunDate, NextBillRunDate,
                         LastBillRunDate, PeriodEndDay, DiscountRate, DiscountAccountCode,
                         TaxCode, LockUserID, LockDateTime, LockCount, ModifyCount)
VALUES (1, 'C1001', 'Bayview Dental Group', 'B', 1, 1, 'EN', 'USD', 'A', NULL, 0, 0,
        'MONTHLY', '2024-01-15', '2026-12-14', '2027-01-14', '2026-12-14', '2027-01-01',
        '2026-12-01', '2027-01-01', '2026-12-01', 14, 5, '4900', 'METRO', NULL, NULL, 0, 0),
       (2, 'C1002', 'Bayview Dental Group, Eastside clinic', 'B', 1, 1, 'EN', 'USD', 'A', 1, 0,
        0, 'MONTHLY', '2025-04-01', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 14, NULL, NULL,
        'EXEMPT', NULL, NULL, 0, 0),
       (3, 'C1003', 'Marisol Vega', 'R', 1, 2, 'ES', 'CLP', 'A', NULL, 0, 0, 'MONTHLY-PRE',
        '2025-09-01', '2027-01-31', '2027-02-28', '2026-12-31', NULL, NULL, NULL, NULL, 31,
        12.5, '4920', 'IVA', NULL, NULL, NULL, 0);

-- Customers that carry a balance; C1002 posts into the balance of C1001.
-- OpenBillAmount is what the open bills still hold; C1003 has paid ahead.
INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, CurrentCredit,
                                CollectionDebit, CollectionCredit, OpenBillAmount,
                                OpenPaymentAmount)
VALUES (1, '281.15', '0', '0', '0', '0', '281.15', '0'),
       (3, '-12500', '0', '0', '0', '0', '0', '12500');

-- C1001: October paid, November partly paid, December open.
INSERT INTO tblBill (BillKey, CustomerKey, BillDate, DueDate, BillAmount, ARAmount, PaidDate)
VALUES (1, 1, '2026-10-01', '2026-10-15', '212.4', '0', '2026-10-12'),
       (2, 1, '2026-11-01', '2026-11-15', '212.4', '62.4', NULL),
       (3, 1, '2026-12-01', '2026-12-15', '218.75', '218.75', NULL);

INSERT INTO tblAR (ARKey, BillKey, PostDate, Amount, ExportBatch)
VALUES (1, 1, '2026-10-12', '212.4', 41),
       (2, 2, '2026-11-20', '150', NULL);

-- A budgeted order that covers all of C1001's services, and an order
-- without budget that a service has to name.
INSERT INTO tblPurchaseOrder (PurchaseOrderKey, PurchaseOrderNumber, CustomerKey, PODate,
                              ExpirationDate, OriginalBalance, RemainingBalance,
                              CoversAllServicesFlag, ShowOnSeparateBillFlag, LateProcessingCode,
                              CreateUserID, CreateDateTime)
VALUES (1, 'PO-2026-0117', 1, '2026-01-05', '2030-12-31', '5000', '2287.6', 1, 0, 'N', 'setup',
        '2026-01-05 10:42:00'),
       (2, 'PO-IT-OPEN', 1, '2025-06-01', NULL, '0', '0', 0, 1, 'N', 'setup',
        '2025-06-01 08:00:00');
