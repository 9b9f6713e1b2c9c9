-- Tables of the service component, MariaDB edition (10.11, InnoDB).
-- Written by tools/schema_gen from schema/tables.json: edit that file, not this one.
--
-- Table and index names start with tbl; the schema set-up replaces tbl by a
-- table prefix when one is given, so several tenants can share one database.
-- Table names are case-sensitive on a server with lower_case_table_names=0:
-- every statement of the component writes them as they are written here.
--
-- Column types:
--   keys        integer AUTO_INCREMENT (read back with INSERT ... RETURNING;
--               explicit keys are allowed for loaded data, and the counter
--               moves past them by itself)
--   dates       date; date-times datetime(0); currency decimal(19,4)
--   flags       smallint, 0 false, any other value true (1 or -1)
--   texts       utf8mb4 with the binary collation, so that comparisons are
--               exact as on the other servers; Login and OfferCode with the
--               case-insensitive utf8mb4_general_ci (which also ignores
--               accents, unlike the PostgreSQL edition)
-- There are no foreign keys: rows refer to rows that may be deleted later
-- (work orders and journal records outlive a deleted service).
--
-- MariaDB commits each CREATE by itself: a schema that fails part way
-- leaves the tables created before the failing statement.

-- Currencies with their decimal places and display formats.
CREATE TABLE tblCurrency (
  CurrencyCode varchar(20) NOT NULL PRIMARY KEY,
  Description varchar(255),
  DecimalPlaces smallint,
  EditFormat varchar(40),
  DisplayFormat varchar(40),
  ReportFormat varchar(40),
  BillFormat varchar(40)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- General-ledger accounts; AccountType D marks discount accounts.
CREATE TABLE tblAccount (
  AccountCode varchar(20) NOT NULL PRIMARY KEY,
  Description varchar(255),
  AccountType varchar(10),
  Status varchar(10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Resellers through whom services are sold.
CREATE TABLE tblReseller (
  ResellerKey integer AUTO_INCREMENT PRIMARY KEY,
  ResellerID varchar(40),
  Description varchar(255),
  UNIQUE (ResellerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Classes of work orders.
CREATE TABLE tblEventClass (
  EventClass varchar(40) NOT NULL PRIMARY KEY,
  Description varchar(255),
  Status varchar(10),
  BillStatus varchar(10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- How often customers are charged and how far ahead charge runs happen.
CREATE TABLE tblProcessingSchedule (
  ProcessingScheduleKey integer AUTO_INCREMENT PRIMARY KEY,
  ProcessingScheduleID varchar(40),
  Description varchar(255),
  Status varchar(10),
  `Interval` smallint,
  IntervalUnit varchar(10),
  PeriodEndDays varchar(100),
  OrderOperation smallint,
  OrderRoundUp smallint,
  PrebillIntervalCount smallint,
  ChargeOffset smallint,
  ChargeIntervalCount smallint,
  CollectionOffset smallint,
  CollectionSync smallint,
  BillOffset smallint,
  BillSync smallint,
  BillDueDateOffset smallint,
  UNIQUE (ProcessingScheduleID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Questions asked about services (service information).
CREATE TABLE tblServiceInfo (
  ServiceInfoCode varchar(40) NOT NULL PRIMARY KEY,
  Description varchar(255),
  RequiredFlag smallint,
  LockedFlag smallint,
  AllowInputFlag smallint,
  ModifyEventFlag smallint,
  QuantityFlag smallint
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Answers offered for a question, in Sequence order.
CREATE TABLE tblServiceInfoItem (
  ServiceInfoCode varchar(40) NOT NULL,
  Sequence integer NOT NULL,
  Description varchar(255),
  PRIMARY KEY (ServiceInfoCode, Sequence)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Service types: what can be sold, with the routing of its work orders.
CREATE TABLE tblServiceType (
  ServiceType varchar(40) NOT NULL PRIMARY KEY,
  AccountFlag smallint,
  Description varchar(255),
  Notes mediumtext,
  SwitchOperation varchar(10),
  SwitchServiceType varchar(40),
  SwitchServicePeriod varchar(40),
  SwitchPromotionID varchar(40),
  SwitchChargeFlag smallint,
  OpenAssignmentType varchar(10),
  OpenAssignee varchar(40),
  ModifyAssignmentType varchar(10),
  ModifyAssignee varchar(40),
  CloseAssignmentType varchar(10),
  CloseAssignee varchar(40),
  ServerGroupID varchar(40),
  PackageID varchar(40)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- The questions each service type asks, in Sequence order.
CREATE TABLE tblServiceInfoMap (
  ServiceType varchar(40) NOT NULL,
  Sequence integer,
  ServiceInfoCode varchar(40) NOT NULL,
  PRIMARY KEY (ServiceType, ServiceInfoCode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblServiceInfoMap_Sequence ON tblServiceInfoMap (ServiceType, Sequence);

-- Billing periods; ServiceIntervalUnit is M, W or D.
CREATE TABLE tblServicePeriod (
  ServicePeriod varchar(40) NOT NULL PRIMARY KEY,
  Description varchar(255),
  ServiceInterval smallint,
  ServiceIntervalUnit varchar(10),
  ServicePeriodType smallint,
  EndIntervalCount smallint,
  CreditInterval smallint,
  CreditIntervalUnit varchar(10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblServicePeriod_Interval ON tblServicePeriod (ServiceIntervalUnit, ServiceInterval);

-- The periods each service type may be sold with.
CREATE TABLE tblServicePeriodMap (
  ServiceType varchar(40) NOT NULL,
  ServicePeriod varchar(40) NOT NULL,
  PRIMARY KEY (ServiceType, ServicePeriod)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Headings of the service type selection list.
CREATE TABLE tblServiceTypeGroup (
  ServiceTypeGroup varchar(40) NOT NULL PRIMARY KEY,
  PackageID varchar(40),
  Sequence integer,
  Description varchar(255),
  Notes mediumtext
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblServiceTypeGroup_Sequence ON tblServiceTypeGroup (Sequence);

-- Service types listed under each heading, in Sequence order.
CREATE TABLE tblServiceTypeGroupMap (
  ServiceTypeGroup varchar(40) NOT NULL,
  Sequence integer,
  ServiceType varchar(40) NOT NULL,
  PRIMARY KEY (ServiceTypeGroup, ServiceType)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblServiceTypeGroupMap_Sequence ON tblServiceTypeGroupMap (ServiceTypeGroup, Sequence);

-- Packages made of several service types.
CREATE TABLE tblPackage (
  PackageID varchar(40) NOT NULL PRIMARY KEY,
  ServicePeriod varchar(40),
  Description varchar(255),
  Notes mediumtext
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Groups of items inside a package, with quantity limits.
CREATE TABLE tblPackageItemGroup (
  PackageItemGroupKey integer AUTO_INCREMENT PRIMARY KEY,
  PackageID varchar(40),
  Sequence integer,
  Description varchar(255),
  Notes mediumtext,
  MinQuantity integer,
  MaxQuantity integer
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblPackageItemGroup_Package ON tblPackageItemGroup (PackageID, Sequence);

-- Service types offered in a package item group; a type may be listed twice.
CREATE TABLE tblPackageItem (
  PackageItemKey integer AUTO_INCREMENT PRIMARY KEY,
  PackageItemGroupKey integer,
  Sequence integer,
  ServiceType varchar(40),
  ServicePeriod varchar(40),
  InitialQuantity integer,
  MinQuantity integer,
  MaxQuantity integer
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblPackageItem_Group ON tblPackageItem (PackageItemGroupKey, Sequence);

-- Marketing offers under which services are sold.
CREATE TABLE tblPromotion (
  PromotionID varchar(40) NOT NULL PRIMARY KEY,
  Description varchar(255),
  Notes mediumtext,
  StartDate date,
  EndDate date,
  PromotionType smallint,
  FreeInterval smallint,
  FreeIntervalUnit varchar(10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Codes that customers quote to get a promotion. Status 0 reusable, 2 single use and free, 3
-- used by ServiceKey. Codes compare without regard to case.
CREATE TABLE tblOfferCode (
  OfferCode varchar(40) COLLATE utf8mb4_general_ci NOT NULL PRIMARY KEY,
  Description varchar(255),
  StartDate date,
  EndDate date,
  Status smallint,
  PromotionID varchar(40),
  ServiceKey integer
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- The service types and periods a promotion applies to.
CREATE TABLE tblPromotionServiceTypeMap (
  PromotionServiceTypeMapKey integer AUTO_INCREMENT PRIMARY KEY,
  PromotionID varchar(40),
  ServiceType varchar(40),
  ServicePeriod varchar(40)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Market area of a company, reseller, customer type and region; empty columns match any.
CREATE TABLE tblMarketAreaMap (
  MarketAreaMapKey integer AUTO_INCREMENT PRIMARY KEY,
  CompanyKey integer,
  ResellerKey integer,
  CustomerType varchar(40),
  RegionKey integer,
  MarketAreaID varchar(40)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Promotions offered in each market area.
CREATE TABLE tblMarketAreaPromotionMap (
  MarketAreaID varchar(40) NOT NULL,
  PromotionID varchar(40) NOT NULL,
  PRIMARY KEY (MarketAreaID, PromotionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Customers. LockUserID, LockDateTime and LockCount mark the customer while a save holds it.
CREATE TABLE tblCustomer (
  CustomerKey integer AUTO_INCREMENT PRIMARY KEY,
  CustomerID varchar(40),
  Name varchar(255),
  CustomerType varchar(40),
  CompanyKey integer,
  ResellerKey integer,
  LanguageCode varchar(20),
  CurrencyCode varchar(20),
  Status varchar(10),
  ParentCustomerKey integer,
  TotalServiceCount integer,
  ActiveServiceCount integer,
  ProcessingScheduleID varchar(40),
  StartDate date,
  LastChargeDate date,
  NextChargeDate date,
  NextChargeRunDate date,
  NextCollectionRunDate date,
  LastCollectionRunDate date,
  NextBillRunDate date,
  LastBillRunDate date,
  PeriodEndDay smallint,
  DiscountRate double precision,
  DiscountAccountCode varchar(20),
  TaxCode varchar(40),
  LockUserID varchar(40),
  LockDateTime datetime(0),
  LockCount integer,
  ModifyCount integer,
  UNIQUE (CustomerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblCustomer_Parent ON tblCustomer (ParentCustomerKey);

-- Running amounts of a customer that carries a balance (one row per customer).
CREATE TABLE tblCustomerBalance (
  CustomerKey integer NOT NULL PRIMARY KEY,
  PreviousBalance decimal(19,4),
  CurrentDebit decimal(19,4),
  CurrentCredit decimal(19,4),
  CollectionDebit decimal(19,4),
  CollectionCredit decimal(19,4),
  OpenBillAmount decimal(19,4),
  OpenPaymentAmount decimal(19,4)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Bills; ARAmount is what is still owed on the bill.
CREATE TABLE tblBill (
  BillKey integer AUTO_INCREMENT PRIMARY KEY,
  CustomerKey integer,
  BillDate date,
  DueDate date,
  BillAmount decimal(19,4),
  ARAmount decimal(19,4),
  PaidDate date
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblBill_Open ON tblBill (CustomerKey, DueDate, BillDate, BillKey);

-- Amounts applied to bills, kept for export (ExportBatch is empty until exported).
CREATE TABLE tblAR (
  ARKey integer AUTO_INCREMENT PRIMARY KEY,
  BillKey integer,
  PostDate date,
  Amount decimal(19,4),
  ExportBatch integer
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblAR_Bill ON tblAR (BillKey);

-- Purchase orders; OriginalBalance 0 means no budget limit.
CREATE TABLE tblPurchaseOrder (
  PurchaseOrderKey integer AUTO_INCREMENT PRIMARY KEY,
  PurchaseOrderNumber varchar(40),
  CustomerKey integer,
  PODate date,
  ExpirationDate date,
  OriginalBalance decimal(19,4),
  RemainingBalance decimal(19,4),
  CoversAllServicesFlag smallint,
  ShowOnSeparateBillFlag smallint,
  LateProcessingCode varchar(10),
  CreateUserID varchar(40),
  CreateDateTime datetime(0)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblPurchaseOrder_Customer ON tblPurchaseOrder (CustomerKey, PODate, PurchaseOrderNumber, PurchaseOrderKey);

-- Services of customers. Status is one of R N O A C I S U. Login compares without regard to
-- case. ModifyCount belongs to the client application.
CREATE TABLE tblService (
  ServiceKey integer AUTO_INCREMENT PRIMARY KEY,
  CustomerKey integer,
  ServiceID varchar(40),
  OriginalServiceKey integer,
  ServiceType varchar(40),
  ServicePeriod varchar(40),
  OfferCode varchar(40),
  PromotionID varchar(40),
  PurchaseOrderKey integer,
  ParentServiceKey integer,
  AccountFlag smallint,
  Status varchar(10),
  CancelReasonCode varchar(40),
  ResellerKey integer,
  StartDate date,
  EndDate date,
  CancelDate date,
  PrepaidChargedThroughDate date,
  PostpaidChargedThroughDate date,
  UsageChargedThroughDate date,
  LastChargeDate date,
  LastChargeDay smallint,
  NextChargeDate date,
  NextChargeDay smallint,
  NextChargeRunDate date,
  LastChargeRunDate date,
  FreeOpenFlag smallint,
  FreeCloseFlag smallint,
  SwitchOperation varchar(10),
  SwitchServiceType varchar(40),
  SwitchServicePeriod varchar(40),
  SwitchPromotionID varchar(40),
  SwitchChargeFlag smallint,
  DiscountRate double precision,
  DiscountAccountCode varchar(20),
  Login varchar(128) COLLATE utf8mb4_general_ci,
  Password varchar(128),
  Name varchar(255),
  Notes mediumtext,
  CreateUserID varchar(40),
  CreateDateTime datetime(0),
  ModifyCount integer DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblService_Customer ON tblService (CustomerKey, ServiceID, ServiceKey);
CREATE INDEX tblService_Parent ON tblService (ParentServiceKey);
CREATE INDEX tblService_Login ON tblService (Login);

-- Answers of a service to the questions of its type.
CREATE TABLE tblServiceInfoResponse (
  ServiceInfoResponseKey integer AUTO_INCREMENT PRIMARY KEY,
  ServiceKey integer,
  ServiceInfoCode varchar(40),
  ResponseDate date,
  Response varchar(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblServiceInfoResponse_Service ON tblServiceInfoResponse (ServiceKey);

-- History of the promotions and offer codes given to a service.
CREATE TABLE tblServicePromotion (
  ServicePromotionKey integer AUTO_INCREMENT PRIMARY KEY,
  CustomerKey integer,
  ServiceKey integer,
  PromotionID varchar(40),
  OfferCode varchar(40),
  StartDate date,
  CreateUserID varchar(40),
  CreateDateTime datetime(0)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblServicePromotion_Service ON tblServicePromotion (ServiceKey);

-- History of quantities taken from answers to quantity questions.
CREATE TABLE tblServiceQuantity (
  ServiceQuantityKey integer AUTO_INCREMENT PRIMARY KEY,
  CustomerKey integer,
  ServiceKey integer,
  Quantity integer,
  StartDate date,
  CreateUserID varchar(40),
  CreateDateTime datetime(0)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblServiceQuantity_Service ON tblServiceQuantity (ServiceKey);

-- Work orders. Type S marks service work orders, Status T open ones.
CREATE TABLE tblEvent (
  EventKey integer AUTO_INCREMENT PRIMARY KEY,
  CustomerKey integer,
  CustomerID varchar(40),
  ServiceKey integer,
  OriginalServiceKey integer,
  SortingDate date,
  Status varchar(10),
  Type varchar(10),
  SubType varchar(10),
  AssignmentType varchar(10),
  Assignee varchar(40),
  Priority varchar(10),
  EventClass varchar(40),
  TimeToComplete integer,
  BillStatus varchar(10),
  ProcessStatus varchar(10),
  EntryDate date,
  EventDate date,
  DueDate date,
  CompletionDate date,
  EntryUserID varchar(40),
  CompletionUserID varchar(40),
  Notes mediumtext,
  Resolution mediumtext
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblEvent_Service ON tblEvent (ServiceKey, Type, Status);

-- Journal records: one row per charged span of a service.
CREATE TABLE tblJournal (
  JournalKey integer AUTO_INCREMENT PRIMARY KEY,
  PostDate date,
  StartDate date,
  EndDate date,
  SourceCustomerKey integer,
  BillingCustomerKey integer,
  ServiceKey integer,
  LinkedJournalKey integer,
  LinkOperation varchar(10),
  Type varchar(10),
  SubType varchar(10),
  Description varchar(80),
  DebitAmount decimal(19,4),
  CreditAmount decimal(19,4),
  TaxStatus varchar(10),
  BillStatus varchar(10),
  BillKey integer,
  ExportBatch integer,
  CreateUserID varchar(40),
  CreateDateTime datetime(0)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblJournal_Billing ON tblJournal (BillingCustomerKey, BillStatus);

-- Item lines of a journal record (revenue, discount and tax lines).
CREATE TABLE tblJournalItem (
  JournalItemKey integer AUTO_INCREMENT PRIMARY KEY,
  JournalKey integer,
  Sequence smallint,
  ItemDate date,
  AccountCode varchar(20),
  Description varchar(60),
  DebitAmount decimal(19,4),
  CreditAmount decimal(19,4),
  TaxStatus varchar(10),
  UNIQUE (JournalKey, Sequence)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Tax definitions by code, each valid from StartDate to EndDate (empty: no bound).
CREATE TABLE tblTax (
  TaxKey integer AUTO_INCREMENT PRIMARY KEY,
  TaxCode varchar(40),
  StartDate date,
  EndDate date,
  Description varchar(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblTax_Code ON tblTax (TaxCode, StartDate);

-- Ordered items of a tax: Operation 1 to 4, TaxItemType A or C, TaxRate in percent.
CREATE TABLE tblTaxItem (
  TaxItemKey integer AUTO_INCREMENT PRIMARY KEY,
  TaxKey integer,
  Sequence smallint,
  Description varchar(255),
  Operation smallint,
  TaxItemType varchar(10),
  AccountCodeMask varchar(255),
  MinAmount decimal(19,4),
  MaxAmount decimal(19,4),
  MinTax decimal(19,4),
  MaxTax decimal(19,4),
  TaxRate double precision,
  AccountCode varchar(20)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE INDEX tblTaxItem_Tax ON tblTaxItem (TaxKey, Sequence);

-- Prices of the built-in rating component: Amount per full period, and an optional opening
-- charge. An empty PromotionID applies to any promotion.
CREATE TABLE tblRate (
  RateKey integer AUTO_INCREMENT PRIMARY KEY,
  ServiceType varchar(40),
  ServicePeriod varchar(40),
  PromotionID varchar(40),
  AccountCode varchar(20),
  Description varchar(80),
  Amount decimal(19,4),
  OpeningAmount decimal(19,4),
  OpeningDescription varchar(80),
  -- The PromotionID of the index with NULL as '' (an index takes no expression); invisible, so
  -- that SELECT * does not return it.
  PromotionLookup varchar(40) AS (COALESCE(PromotionID, '')) PERSISTENT INVISIBLE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
CREATE UNIQUE INDEX tblRate_Lookup ON tblRate (ServiceType, ServicePeriod, PromotionLookup);

-- Texts of the built-in language component: SourceText in LanguageCode reads TranslatedText.
CREATE TABLE tblTranslation (
  TranslationKey integer AUTO_INCREMENT PRIMARY KEY,
  LanguageCode varchar(20),
  SourceText varchar(255),
  TranslatedText varchar(255),
  UNIQUE (LanguageCode, SourceText)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- The versions of these tables this database went through; the largest is its version.
CREATE TABLE tblSchemaVersion (
  Version integer NOT NULL PRIMARY KEY,
  Description varchar(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- The version of these tables; an upgrade adds the row of each later one.
INSERT INTO tblSchemaVersion (Version, Description) VALUES (2, 'Created at version 2.');
