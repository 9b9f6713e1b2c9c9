/*
 * Holds the promotion tables in memory for lookups, and checks and claims offer codes directly in
 * the database. LoadPromotions fills the cache that the Find and At functions read, so it has to
 * run before them. The check and the claim do not use the loaded tables: they run prepared
 * statements kept in the same cache object, because a code's status can change after the load. A
 * claim always begins with the check and needs the status found there to interpret the result of
 * its update. The last reusable code that passed is remembered to spare repeated queries.
 */
#include "reference/promotions.h"

#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "interface/thread_state.h"
#include "reference/code_index.h"
#include "reference/table_loader.h"

namespace lyx {
namespace {

PromotionCache& Cache() { return State().reference.promotions; }

Variant NullAs(const Variant& v, int16_t replacement) {
  return v.IsNull() ? Variant(replacement) : v;
}


// No index is built for this table, so its rows are kept in the order the query delivers them, and
// finding one means going through the vector.
bool LoadMarketAreas(PromotionCache& c) {
  c.market_areas.clear();
  return LoadTable({
      "SELECT * FROM tblMarketAreaMap",
      {"Unable to build query for market area maps", "Unable to query for market area maps",
       "Unable to get market area map info", "Unable to move to next market area map",
       "Unable to load market area maps"},
      [&] {
        MarketAreaMapEntry& e = c.market_areas.emplace_back();
        e.company_key = ReadValue("CompanyKey", lyxdtKeyRef);
        e.reseller_key = ReadValue("ResellerKey", lyxdtKeyRef);
        e.customer_type = ReadText("CustomerType");
        e.region_key = ReadValue("RegionKey", lyxdtKeyRef);
        e.market_area = ReadText("MarketAreaID");
      },
      {}, {}});
}

bool LoadMarketAreaPromotions(PromotionCache& c) {
  c.market_area_promotions.clear();
  return LoadTable({
      "SELECT * FROM tblMarketAreaPromotionMap",
      {"Unable to build query for market area promotion maps",
       "Unable to query for market area promotion maps",
       "Unable to get market area promotion map info",
       "Unable to move to next market area promotion map",
       "Unable to load market area promotion maps"},
      [&] {
        MarketAreaPromotionMapEntry& e = c.market_area_promotions.emplace_back();
        e.market_area = ReadText("MarketAreaID");
        e.promotion = ReadText("PromotionID");
      },
      {}, {}});
}

bool LoadPromotionRows(PromotionCache& c) {
  c.promotions.clear();
  // The index stores 1-based positions in the vector, so the two must be emptied together; an old
  // position would otherwise point at a different promotion after a reload.
  c.promotion_index.Clear();
  return LoadTable({
      "SELECT * FROM tblPromotion",
      {"Unable to build query for promotions", "Unable to query for promotions",
       "Unable to get promotion info", "Unable to move to next promotion",
       "Unable to load promotions"},
      [&] {
        PromotionEntry& e = c.promotions.emplace_back();
        e.promotion = ReadText("PromotionID");
        e.description = ReadText("Description");
        e.notes = ReadText("Notes", lyxdtMemo);
        e.start_date = ReadValue("StartDate", lyxdtDate);
        e.end_date = ReadValue("EndDate", lyxdtDate);
        e.promotion_type = NullAs(ReadValue("PromotionType", lyxdtInteger), 0);
        e.free_interval = NullAs(ReadValue("FreeInterval", lyxdtInteger), 0);
        e.free_interval_unit = ReadText("FreeIntervalUnit");
      },
      [&] {
        return c.promotion_index.Add(c.promotions.back().promotion,
                                     static_cast<int32_t>(c.promotions.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
}

bool LoadOfferCodes(PromotionCache& c) {
  c.offer_codes.Clear();
  // One entry serves as a buffer for all rows, since Add copies what it needs into the table. The
  // row reader assigns all six fields, so nothing is carried over from the row before.
  OfferCodeEntry e;
  const bool ok = LoadTable({
      "SELECT * FROM tblOfferCode WHERE Status IN (0, 2)",
      {"Unable to build query for offer codes", "Unable to query for offer codes",
       "Unable to get offer code info", "Unable to move to next offer code",
       "Unable to load offer codes"},
      [&] {
        e.offer_code = ReadText("OfferCode");
        e.description = ReadText("Description");
        e.start_date = ReadValue("StartDate", lyxdtDate);
        e.end_date = ReadValue("EndDate", lyxdtDate);
        e.status = ReadValue("Status", lyxdtInteger);
        e.promotion = ReadText("PromotionID");
      },
      [&] { return c.offer_codes.Add(e) ? RowResult::kOk : RowResult::kDuplicate; },
      {}});
  c.offer_codes.Compact();
  return ok;
}

bool LoadPromotionTypes(PromotionCache& c) {
  c.promotion_types.clear();
  return LoadTable({
      "SELECT * FROM tblPromotionServiceTypeMap",
      {"Unable to build query for promotion service type maps",
       "Unable to query for promotion service type maps",
       "Unable to get promotion service type map info",
       "Unable to move to next promotion service type map",
       "Unable to load promotion service type maps"},
      [&] {
        PromotionServiceTypeMapEntry& e = c.promotion_types.emplace_back();
        e.promotion = ReadText("PromotionID");
        e.service_type = ReadText("ServiceType");
        e.service_period = ReadText("ServicePeriod");
      },
      {}, {}});
}

// The prepared check and claim statements, built on first use.
db::QueryRecord* CheckQuery() {
  // A code passes when it has started, has not ended (a Null end date never ends) and either has
  // status 0 or 2 or already carries the given service key. The last part lets a service check its
  // own claimed code again: once service 42 has claimed a code, its status is 3, and the code
  // passes for key 42 but for no other service.
  return db::StandingQuery(
      Cache().check_query,
      "SELECT * FROM tblOfferCode WHERE (OfferCode = [Offer Code]) AND (StartDate <= [Current "
      "Date]) AND ((EndDate IS NULL) OR (EndDate >= [Current Date])) AND ((Status IN (0, 2)) OR "
      "(ServiceKey = [Service Key]))",
      db::QueryParams({"Offer Code", db::TypeOf(lyxdtString), "", "Current Date",
                       db::TypeOf(lyxdtDate), Null, "Service Key", db::TypeOf(lyxdtKeyRef),
                       Null}));
}

db::QueryRecord* ClaimQuery() {
  // The status condition belongs in the update itself. When two services claim the same code, the
  // first sets status 3 and the second then matches no row, which the changed-row count shows.
  return db::StandingQuery(
      Cache().claim_query,
      "UPDATE tblOfferCode SET Status = 3, ServiceKey = [Service Key] WHERE (OfferCode = "
      "[Offer Code]) AND (Status = 2)",
      db::QueryParams({"Service Key", db::TypeOf(lyxdtKeyRef), Null, "Offer Code",
                       db::TypeOf(lyxdtString), ""}));
}

// Reads Status and PromotionID of the first row; -1 when no row matched,
// -2 after a reported failure.
int ReadOfferRow(int16_t rs, Variant& status, std::string& promotion_id) {
  // A code without a matching row is an ordinary result and adds no message, unlike a failed read.
  // CheckCode returns False for both.
  if (db::IsEOF(rs) && db::IsBOF(rs)) return -1;
  db::BeginFieldBatch(rs);
  db::GetFieldB("Status", lyxdtInteger, status);
  Variant promotion("");
  db::GetFieldB("PromotionID", lyxdtString, promotion);
  if (db::FieldBatchStatus() < 0) {
    AddDbMessage("Unable to get offer code info");
    return -2;
  }
  promotion_id = promotion.ToText().value_or("");
  return 0;
}

// The check; status receives the code's status as found (0 when the
// remembered reusable code answered without a query).
bool CheckCode(std::string_view offer_code, const Variant& service_key, std::string& promotion_id,
               int16_t& status_found) {
  promotion_id.clear();
  status_found = 0;
  const std::string code = TrimUpper(offer_code);
  // No code at all counts as valid and brings no promotion.
  if (code.empty()) return true;
  PromotionCache& c = Cache();
  if (!c.remembered_code.empty() && code == c.remembered_code) {
    promotion_id = c.remembered_promotion;
    return true;
  }
  // In SQL a comparison with Null is never true, so a missing service key is passed as the number
  // 0. Codes with status 0 or 2 pass without regard to the key.
  const Variant key =
      service_key.IsNull() || service_key.IsEmpty() ? Variant(int32_t{0}) : service_key;
  db::QueryRecord* q = CheckQuery();
  if (!q) {
    AddDbMessage("Unable to build query to check offer code");
    return false;
  }
  if (db::SetParameter(*q, "Offer Code", code) < 0 ||
      db::SetParameter(*q, "Current Date", Date::Now()) < 0 ||
      db::SetParameter(*q, "Service Key", key) < 0) {
    AddDbMessage("Unable to set up query to check offer code");
    return false;
  }
  const int16_t rs = db::Query(lyxrtStatic, *q);
  if (rs < 0) {
    AddDbMessage("Unable to query to check offer code");
    return false;
  }
  Variant status(Null);
  const int read = ReadOfferRow(rs, status, promotion_id);
  // Closed before the outcome is looked at, so that the result set is released on the failure
  // paths too.
  db::CloseResultset(rs);
  if (read < 0) return false;
  status_found = status.ToInteger().value_or(-1);
  // Only status 0 is remembered, because a claim leaves such a code unchanged. A code with status
  // 2 becomes 3 when claimed, so it has to be read from the database each time.
  if (status_found == 0) {
    c.remembered_code = code;
    c.remembered_promotion = promotion_id;
  }
  return true;
}

}  // namespace

bool LoadPromotions(bool force_reload) {
  PromotionCache& c = Cache();
  if (c.loaded && !force_reload) return true;
  // The chain stops at the first table that fails: the tables after it keep their earlier
  // contents, and the flag becomes False even if an earlier load had succeeded. The next call then
  // loads all five again, with or without force_reload.
  c.loaded = LoadMarketAreas(c) && LoadMarketAreaPromotions(c) && LoadPromotionRows(c) &&
             LoadOfferCodes(c) && LoadPromotionTypes(c);
  return c.loaded;
}

const PromotionCache& Promotions() { return Cache(); }
int32_t FindPromotion(std::string_view id) { return Cache().promotion_index.Find(id); }
int32_t FindOfferCode(std::string_view code) { return Cache().offer_codes.Find(code); }
OfferCodeEntry OfferCodeAt(int32_t index) { return Cache().offer_codes.At(index); }
// The reference points into the cached vector, so it must not be kept across a reload, which
// empties that vector. OfferCodeAt returns a copy and has no such limit.
const PromotionEntry& PromotionAt(int32_t index) { return Cache().promotions.at(index - 1); }

// False covers both a code that does not pass and a database failure; only the failure adds a
// message here. On False the promotion ID is empty.
bool CheckOfferCode(std::string_view offer_code, const Variant& service_key,
                    std::string& promotion_id) {
  int16_t status = 0;
  return CheckCode(offer_code, service_key, promotion_id, status);
}

// Checks first, then updates. A failed check adds the general message after any database message,
// so the caller gets a text even when simply no row matched.
bool ClaimOfferCode(std::string_view offer_code, const Variant& service_key) {
  std::string promotion_id;
  int16_t status = 0;
  if (!CheckCode(offer_code, service_key, promotion_id, status)) {
    AddMessage("The offer code is invalid.");
    return false;
  }
  if (TrimUpper(offer_code).empty()) return true;  // no code, nothing to claim
  db::QueryRecord* q = ClaimQuery();
  if (!q) {
    AddDbMessage("Unable to build query to update offer code status");
    return false;
  }
  if (db::SetParameter(*q, "Service Key", service_key) < 0 ||
      db::SetParameter(*q, "Offer Code", std::string(offer_code)) < 0) {
    AddDbMessage("Unable to set up query to update offer code status");
    return false;
  }
  // Zero changed rows is normal for a code with status 0, since the update only touches status 2,
  // and for a code this service claimed earlier, which was found with status 3. Both count as
  // success, so claiming again for the same service does no harm; the count matters only when the
  // check saw status 2.
  int32_t changed = 0;
  if (db::Execute(*q, 0, &changed) < 0) {
    AddDbMessage("Unable to execute query to update offer code status");
    return false;
  }
  // A single-use code that was free at the check but changed no row now
  // went to another service in between: it must not be used twice.
  if (changed == 0 && status == 2) {
    AddMessage("The offer code is invalid.");
    return false;
  }
  return true;
}

}  // namespace lyx
