-- Tables of the service component, SQL Server edition.
--
-- Not yet run against a server: no SQL Server is at hand where the layer is
-- built and tested, so this file is a careful translation of the PostgreSQL
-- edition, checked by reading only.
--
-- Table and index names start with tbl; the schema set-up replaces tbl by a
-- table prefix when one is given, so several tenants can share one database.
--
-- Column types:
--   keys        int IDENTITY(1,1) (the layer reads new keys back with
--               INSERT ... OUTPUT INSERTED...). A data file that gives keys
--               explicitly needs SET IDENTITY_INSERT <table> ON before the
--               rows of each such table (and OFF after, one table at a time),
--               which the schema set-up does not issue.
--   dates       date; date-times datetime2(0); currency decimal(19,4)
--   flags       smallint, 0 false, any other value true (1 or -1)
--   texts       nvarchar(n), nvarchar(max) for the long texts (Notes, Resolution)
--   Login, OfferCode  COLLATE SQL_Latin1_General_CP1_CI_AS: case ignored,
--               accents not, like the PostgreSQL edition's collation. Chosen over
--               Latin1_General_100_CI_AS_SC_UTF8 because it exists on every
--               server version (the UTF8 collations need SQL Server 2019)
--               and the columns are nvarchar, so the UTF-8 storage those
--               collations give varchar columns would buy nothing.
-- Other text columns take the database's collation. Codes compare exactly on
-- the other servers, so create the database with a case-sensitive collation
-- (for example Latin1_General_100_CS_AS) to keep two codes that differ in
-- case apart.
-- Unique columns that may be NULL get filtered unique indexes (WHERE ... IS
-- NOT NULL) instead of UNIQUE constraints, which would admit one NULL only:
-- the other servers admit any number. Writing a table with a filtered index
-- needs ANSI_NULLS and QUOTED_IDENTIFIER on, the ODBC drivers' default.
-- There are no foreign keys: rows refer to rows that may be deleted later
-- (work orders and journal records outlive a deleted service). There are no
-- triggers either: the layer's INSERT ... OUTPUT is refused on a table with
-- enabled triggers.

-- Currencies with their decimal places and display formats.
CREATE TABLE tblCurrency (
  CurrencyCode nvarchar(20) NOT NULL PRIMARY KEY,
  Description nvarchar(255),
  DecimalPlaces smallint,
  EditFormat nvarchar(40),
  DisplayFormat nvarchar(40),
  ReportFormat nvarchar(40),
  BillFormat nvarchar(40)
);

-- General-ledger accounts; AccountType D marks discount accounts.
CREATE TABLE tblAccount (
  AccountCode nvarchar(20) NOT NULL PRIMARY KEY,
  Description nvarchar(255),
  AccountType nvarchar(10),
  Status nvarchar(10)
);

-- Resellers through whom services are sold.
CREATE TABLE tblReseller (
  ResellerKey int IDENTITY(1,1) PRIMARY KEY,
  ResellerID nvarchar(40),
  Description nvarchar(255)
);
CREATE UNIQUE INDEX tblReseller_ResellerID ON tblReseller (ResellerID) WHERE ResellerID IS NOT NULL;

-- Classes of work orders.
CREATE TABLE tblEventClass (
  EventClass nvarchar(40) NOT NULL PRIMARY KEY,
  Description nvarchar(255),
  Status nvarchar(10),
  BillStatus nvarchar(10)
);

-- How often customers are charged and how far ahead charge runs happen.
CREATE TABLE tblProcessingSchedule (
  ProcessingScheduleKey int IDENTITY(1,1) PRIMARY KEY,
  ProcessingScheduleID nvarchar(40),
  Description nvarchar(255),
  Status nvarchar(10),
  Interval smallint,
  IntervalUnit nvarchar(10),
  PeriodEndDays nvarchar(100),
  OrderOperation smallint,
  OrderRoundUp smallint,
  PrebillIntervalCount smallint,
  ChargeOffset smallint,
  ChargeIntervalCount smallint,
  CollectionOffset smallint,
  CollectionSync smallint,
  BillOffset smallint,
  BillSync smallint,
  BillDueDateOffset smallint
);
CREATE UNIQUE INDEX tblProcessingSchedule_ProcessingScheduleID
  ON tblProcessingSchedule (ProcessingScheduleID) WHERE ProcessingScheduleID IS NOT NULL;

-- Questions asked about services (service information).
CREATE TABLE tblServiceInfo (
  ServiceInfoCode nvarchar(40) NOT NULL PRIMARY KEY,
  Description nvarchar(255),
  RequiredFlag smallint,
  LockedFlag smallint,
  AllowInputFlag smallint,
  ModifyEventFlag smallint,
  QuantityFlag smallint
);

-- Answers offered for a question, in Sequence order.
CREATE TABLE tblServiceInfoItem (
  ServiceInfoCode nvarchar(40) NOT NULL,
  Sequence int NOT NULL,
  Description nvarchar(255),
  PRIMARY KEY (ServiceInfoCode, Sequence)
);

-- Service types: what can be sold, with the routing of its work orders.
CREATE TABLE tblServiceType (
  ServiceType nvarchar(40) NOT NULL PRIMARY KEY,
  AccountFlag smallint,
  Description nvarchar(255),
  Notes nvarchar(max),
  SwitchOperation nvarchar(10),
  SwitchServiceType nvarchar(40),
  SwitchServicePeriod nvarchar(40),
  SwitchPromotionID nvarchar(40),
  SwitchChargeFlag smallint,
  OpenAssignmentType nvarchar(10),
  OpenAssignee nvarchar(40),
  ModifyAssignmentType nvarchar(10),
  ModifyAssignee nvarchar(40),
  CloseAssignmentType nvarchar(10),
  CloseAssignee nvarchar(40),
  ServerGroupID nvarchar(40),
  PackageID nvarchar(40)
);

-- The questions each service type asks, in Sequence order.
CREATE TABLE tblServiceInfoMap (
  ServiceType nvarchar(40) NOT NULL,
  Sequence int,
  ServiceInfoCode nvarchar(40) NOT NULL,
  PRIMARY KEY (ServiceType, ServiceInfoCode)
);
CREATE INDEX tblServiceInfoMap_Sequence ON tblServiceInfoMap (ServiceType, Sequence);

-- Billing periods; ServiceIntervalUnit is M, W or D.
CREATE TABLE tblServicePeriod (
  ServicePeriod nvarchar(40) NOT NULL PRIMARY KEY,
  Description nvarchar(255),
  ServiceInterval smallint,
  ServiceIntervalUnit nvarchar(10),
  ServicePeriodType smallint,
  EndIntervalCount smallint,
  CreditInterval smallint,
  CreditIntervalUnit nvarchar(10)
);
CREATE INDEX tblServicePeriod_Interval ON tblServicePeriod (ServiceIntervalUnit, ServiceInterval);

-- The periods each service type may be sold with.
CREATE TABLE tblServicePeriodMap (
  ServiceType nvarchar(40) NOT NULL,
  ServicePeriod nvarchar(40) NOT NULL,
  PRIMARY KEY (ServiceType, ServicePeriod)
);

-- Headings of the service type selection list.
CREATE TABLE tblServiceTypeGroup (
  ServiceTypeGroup nvarchar(40) NOT NULL PRIMARY KEY,
  PackageID nvarchar(40),
  Sequence int,
  Description nvarchar(255),
  Notes nvarchar(max)
);
CREATE INDEX tblServiceTypeGroup_Sequence ON tblServiceTypeGroup (Sequence);

-- Service types listed under each heading, in Sequence order.
CREATE TABLE tblServiceTypeGroupMap (
  ServiceTypeGroup nvarchar(40) NOT NULL,
  Sequence int,
  ServiceType nvarchar(40) NOT NULL,
  PRIMARY KEY (ServiceTypeGroup, ServiceType)
);
CREATE INDEX tblServiceTypeGroupMap_Sequence ON tblServiceTypeGroupMap (ServiceTypeGroup, Sequence);

-- Packages made of several service types.
CREATE TABLE tblPackage (
  PackageID nvarchar(40) NOT NULL PRIMARY KEY,
  ServicePeriod nvarchar(40),
  Description nvarchar(255),
  Notes nvarchar(max)
);

-- Groups of items inside a package, with quantity limits.
CREATE TABLE tblPackageItemGroup (
  PackageItemGroupKey int IDENTITY(1,1) PRIMARY KEY,
  PackageID nvarchar(40),
  Sequence int,
  Description nvarchar(255),
  Notes nvarchar(max),
  MinQuantity int,
  MaxQuantity int
);
CREATE INDEX tblPackageItemGroup_Package ON tblPackageItemGroup (PackageID, Sequence);

-- Service types offered in a package item group; a type may be listed twice.
CREATE TABLE tblPackageItem (
  PackageItemKey int IDENTITY(1,1) PRIMARY KEY,
  PackageItemGroupKey int,
  Sequence int,
  ServiceType nvarchar(40),
  ServicePeriod nvarchar(40),
  InitialQuantity int,
  MinQuantity int,
  MaxQuantity int
);
CREATE INDEX tblPackageItem_Group ON tblPackageItem (PackageItemGroupKey, Sequence);

-- Marketing offers under which services are sold.
CREATE TABLE tblPromotion (
  PromotionID nvarchar(40) NOT NULL PRIMARY KEY,
  Description nvarchar(255),
  Notes nvarchar(max),
  StartDate date,
  EndDate date,
  PromotionType smallint,
  FreeInterval smallint,
  FreeIntervalUnit nvarchar(10)
);

-- Codes that customers quote to get a promotion. Status 0 reusable, 2 single use and free, 3
-- used by ServiceKey. Codes compare without regard to case.
CREATE TABLE tblOfferCode (
  OfferCode nvarchar(40) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL PRIMARY KEY,
  Description nvarchar(255),
  StartDate date,
  EndDate date,
  Status smallint,
  PromotionID nvarchar(40),
  ServiceKey int
);

-- The service types and periods a promotion applies to.
CREATE TABLE tblPromotionServiceTypeMap (
  PromotionServiceTypeMapKey int IDENTITY(1,1) PRIMARY KEY,
  PromotionID nvarchar(40),
  ServiceType nvarchar(40),
  ServicePeriod nvarchar(40)
);

-- Market area of a company, reseller, customer type and region; empty columns match any.
CREATE TABLE tblMarketAreaMap (
  MarketAreaMapKey int IDENTITY(1,1) PRIMARY KEY,
  CompanyKey int,
  ResellerKey int,
  CustomerType nvarchar(40),
  RegionKey int,
  MarketAreaID nvarchar(40)
);

-- Promotions offered in each market area.
CREATE TABLE tblMarketAreaPromotionMap (
  MarketAreaID nvarchar(40) NOT NULL,
  PromotionID nvarchar(40) NOT NULL,
  PRIMARY KEY (MarketAreaID, PromotionID)
);

-- Customers. LockUserID, LockDateTime and LockCount mark the customer while a save holds it.
CREATE TABLE tblCustomer (
  CustomerKey int IDENTITY(1,1) PRIMARY KEY,
  CustomerID nvarchar(40),
  Name nvarchar(255),
  CustomerType nvarchar(40),
  CompanyKey int,
  ResellerKey int,
  LanguageCode nvarchar(20),
  CurrencyCode nvarchar(20),
  Status nvarchar(10),
  ParentCustomerKey int,
  TotalServiceCount int,
  ActiveServiceCount int,
  ProcessingScheduleID nvarchar(40),
  StartDate date,
  LastChargeDate date,
  NextChargeDate date,
  NextChargeRunDate date,
  NextCollectionRunDate date,
  LastCollectionRunDate date,
  NextBillRunDate date,
  LastBillRunDate date,
  PeriodEndDay smallint,
  DiscountRate float,
  DiscountAccountCode nvarchar(20),
  TaxCode nvarchar(40),
  LockUserID nvarchar(40),
  LockDateTime datetime2(0),
  LockCount int,
  ModifyCount int
);
CREATE UNIQUE INDEX tblCustomer_CustomerID ON tblCustomer (CustomerID) WHERE CustomerID IS NOT NULL;
CREATE INDEX tblCustomer_Parent ON tblCustomer (ParentCustomerKey);

-- Running amounts of a customer that carries a balance (one row per customer).
CREATE TABLE tblCustomerBalance (
  CustomerKey int NOT NULL PRIMARY KEY,
  PreviousBalance decimal(19,4),
  CurrentDebit decimal(19,4),
  CurrentCredit decimal(19,4),
  CollectionDebit decimal(19,4),
  CollectionCredit decimal(19,4),
  OpenBillAmount decimal(19,4),
  OpenPaymentAmount decimal(19,4)
);

-- Bills; ARAmount is what is still owed on the bill.
CREATE TABLE tblBill (
  BillKey int IDENTITY(1,1) PRIMARY KEY,
  CustomerKey int,
  BillDate date,
  DueDate date,
  BillAmount decimal(19,4),
  ARAmount decimal(19,4),
  PaidDate date
);
CREATE INDEX tblBill_Open ON tblBill (CustomerKey, DueDate, BillDate, BillKey);

-- Amounts applied to bills, kept for export (ExportBatch is empty until exported).
CREATE TABLE tblAR (
  ARKey int IDENTITY(1,1) PRIMARY KEY,
  BillKey int,
  PostDate date,
  Amount decimal(19,4),
  ExportBatch int
);
CREATE INDEX tblAR_Bill ON tblAR (BillKey);

-- Purchase orders; OriginalBalance 0 means no budget limit.
CREATE TABLE tblPurchaseOrder (
  PurchaseOrderKey int IDENTITY(1,1) PRIMARY KEY,
  PurchaseOrderNumber nvarchar(40),
  CustomerKey int,
  PODate date,
  ExpirationDate date,
  OriginalBalance decimal(19,4),
  RemainingBalance decimal(19,4),
  CoversAllServicesFlag smallint,
  ShowOnSeparateBillFlag smallint,
  LateProcessingCode nvarchar(10),
  CreateUserID nvarchar(40),
  CreateDateTime datetime2(0)
);
CREATE INDEX tblPurchaseOrder_Customer ON tblPurchaseOrder (CustomerKey, PODate, PurchaseOrderNumber, PurchaseOrderKey);

-- Services of customers. Status is one of R N O A C I S U. Login compares without regard to
-- case. ModifyCount belongs to the client application.
CREATE TABLE tblService (
  ServiceKey int IDENTITY(1,1) PRIMARY KEY,
  CustomerKey int,
  ServiceID nvarchar(40),
  OriginalServiceKey int,
  ServiceType nvarchar(40),
  ServicePeriod nvarchar(40),
  OfferCode nvarchar(40),
  PromotionID nvarchar(40),
  PurchaseOrderKey int,
  ParentServiceKey int,
  AccountFlag smallint,
  Status nvarchar(10),
  CancelReasonCode nvarchar(40),
  ResellerKey int,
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
  SwitchOperation nvarchar(10),
  SwitchServiceType nvarchar(40),
  SwitchServicePeriod nvarchar(40),
  SwitchPromotionID nvarchar(40),
  SwitchChargeFlag smallint,
  DiscountRate float,
  DiscountAccountCode nvarchar(20),
  Login nvarchar(128) COLLATE SQL_Latin1_General_CP1_CI_AS,
  Password nvarchar(128),
  Name nvarchar(255),
  Notes nvarchar(max),
  CreateUserID nvarchar(40),
  CreateDateTime datetime2(0),
  ModifyCount int DEFAULT 0
);
CREATE INDEX tblService_Customer ON tblService (CustomerKey, ServiceID, ServiceKey);
CREATE INDEX tblService_Parent ON tblService (ParentServiceKey);
CREATE INDEX tblService_Login ON tblService (Login);

-- Answers of a service to the questions of its type.
CREATE TABLE tblServiceInfoResponse (
  ServiceInfoResponseKey int IDENTITY(1,1) PRIMARY KEY,
  ServiceKey int,
  ServiceInfoCode nvarchar(40),
  ResponseDate date,
  Response nvarchar(255)
);
CREATE INDEX tblServiceInfoResponse_Service ON tblServiceInfoResponse (ServiceKey);

-- History of the promotions and offer codes given to a service.
CREATE TABLE tblServicePromotion (
  ServicePromotionKey int IDENTITY(1,1) PRIMARY KEY,
  CustomerKey int,
  ServiceKey int,
  PromotionID nvarchar(40),
  OfferCode nvarchar(40),
  StartDate date,
  CreateUserID nvarchar(40),
  CreateDateTime datetime2(0)
);
CREATE INDEX tblServicePromotion_Service ON tblServicePromotion (ServiceKey);

-- History of quantities taken from answers to quantity questions.
CREATE TABLE tblServiceQuantity (
  ServiceQuantityKey int IDENTITY(1,1) PRIMARY KEY,
  CustomerKey int,
  ServiceKey int,
  Quantity int,
  StartDate date,
  CreateUserID nvarchar(40),
  CreateDateTime datetime2(0)
);
CREATE INDEX tblServiceQuantity_Service ON tblServiceQuantity (ServiceKey);

-- Work orders. Type S marks service work orders, Status T open ones.
CREATE TABLE tblEvent (
  EventKey int IDENTITY(1,1) PRIMARY KEY,
  CustomerKey int,
  CustomerID nvarchar(40),
  ServiceKey int,
  OriginalServiceKey int,
  SortingDate date,
  Status nvarchar(10),
  Type nvarchar(10),
  SubType nvarchar(10),
  AssignmentType nvarchar(10),
  Assignee nvarchar(40),
  Priority nvarchar(10),
  EventClass nvarchar(40),
  TimeToComplete int,
  BillStatus nvarchar(10),
  ProcessStatus nvarchar(10),
  EntryDate date,
  EventDate date,
  DueDate date,
  CompletionDate date,
  EntryUserID nvarchar(40),
  CompletionUserID nvarchar(40),
  Notes nvarchar(max),
  Resolution nvarchar(max)
);
CREATE INDEX tblEvent_Service ON tblEvent (ServiceKey, Type, Status);

-- Journal records: one row per charged span of a service.
CREATE TABLE tblJournal (
  JournalKey int IDENTITY(1,1) PRIMARY KEY,
  PostDate date,
  StartDate date,
  EndDate date,
  SourceCustomerKey int,
  BillingCustomerKey int,
  ServiceKey int,
  LinkedJournalKey int,
  LinkOperation nvarchar(10),
  Type nvarchar(10),
  SubType nvarchar(10),
  Description nvarchar(80),
  DebitAmount decimal(19,4),
  CreditAmount decimal(19,4),
  TaxStatus nvarchar(10),
  BillStatus nvarchar(10),
  BillKey int,
  ExportBatch int,
  CreateUserID nvarchar(40),
  CreateDateTime datetime2(0)
);
CREATE INDEX tblJournal_Billing ON tblJournal (BillingCustomerKey, BillStatus);

-- Item lines of a journal record (revenue, discount and tax lines).
CREATE TABLE tblJournalItem (
  JournalItemKey int IDENTITY(1,1) PRIMARY KEY,
  JournalKey int,
  Sequence smallint,
  ItemDate date,
  AccountCode nvarchar(20),
  Description nvarchar(60),
  DebitAmount decimal(19,4),
  CreditAmount decimal(19,4),
  TaxStatus nvarchar(10)
);
CREATE UNIQUE INDEX tblJournalItem_Sequence ON tblJournalItem (JournalKey, Sequence)
  WHERE JournalKey IS NOT NULL AND Sequence IS NOT NULL;

-- Tax definitions by code, each valid from StartDate to EndDate (empty: no bound).
CREATE TABLE tblTax (
  TaxKey int IDENTITY(1,1) PRIMARY KEY,
  TaxCode nvarchar(40),
  StartDate date,
  EndDate date,
  Description nvarchar(255)
);
CREATE INDEX tblTax_Code ON tblTax (TaxCode, StartDate);

-- Ordered items of a tax: Operation 1 to 4, TaxItemType A or C, TaxRate in percent.
CREATE TABLE tblTaxItem (
  TaxItemKey int IDENTITY(1,1) PRIMARY KEY,
  TaxKey int,
  Sequence smallint,
  Description nvarchar(255),
  Operation smallint,
  TaxItemType nvarchar(10),
  AccountCodeMask nvarchar(255),
  MinAmount decimal(19,4),
  MaxAmount decimal(19,4),
  MinTax decimal(19,4),
  MaxTax decimal(19,4),
  TaxRate float,
  AccountCode nvarchar(20)
);
CREATE INDEX tblTaxItem_Tax ON tblTaxItem (TaxKey, Sequence);

-- Prices of the built-in rating component: Amount per full period, and an optional opening
-- charge. An empty PromotionID applies to any promotion.
CREATE TABLE tblRate (
  RateKey int IDENTITY(1,1) PRIMARY KEY,
  ServiceType nvarchar(40),
  ServicePeriod nvarchar(40),
  PromotionID nvarchar(40),
  AccountCode nvarchar(20),
  Description nvarchar(80),
  Amount decimal(19,4),
  OpeningAmount decimal(19,4),
  OpeningDescription nvarchar(80)
);
-- A unique index counts NULLs as equal here, so two rows for any promotion
-- (PromotionID NULL) of one type and period collide, as on the other
-- servers, without the COALESCE they need. A NULL and an empty PromotionID
-- are two rows here; the data files write NULL.
CREATE UNIQUE INDEX tblRate_Lookup ON tblRate (ServiceType, ServicePeriod, PromotionID);

-- Texts of the built-in language component: SourceText in LanguageCode reads TranslatedText.
CREATE TABLE tblTranslation (
  TranslationKey int IDENTITY(1,1) PRIMARY KEY,
  LanguageCode nvarchar(20),
  SourceText nvarchar(255),
  TranslatedText nvarchar(255)
);
CREATE UNIQUE INDEX tblTranslation_Source ON tblTranslation (LanguageCode, SourceText)
  WHERE LanguageCode IS NOT NULL AND SourceText IS NOT NULL;
