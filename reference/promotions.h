// Promotions and offer codes: the five promotion caches loaded at start-up
// with their lookups, the database check of an offer code and its claim by
// a service. The claim is the only write here (tblOfferCode status).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interface/value.h"
#include "reference/code_index.h"
#include "reference/offer_code_table.h"

namespace lyx {

namespace db { struct QueryRecord; }

struct MarketAreaMapEntry {
  Variant company_key, reseller_key;
  std::string customer_type;
  Variant region_key;
  std::string market_area;
};

struct MarketAreaPromotionMapEntry {
  std::string market_area;
  std::string promotion;
};

struct PromotionEntry {
  std::string promotion;
  std::string description;
  std::string notes;
  Variant start_date, end_date;
  Variant promotion_type;  // Null becomes 0
  Variant free_interval;   // Null becomes 0
  std::string free_interval_unit;
};

struct PromotionServiceTypeMapEntry {
  std::string promotion;
  std::string service_type;
  std::string service_period;
};

struct PromotionCache {
  bool loaded = false;
  std::vector<MarketAreaMapEntry> market_areas;
  std::vector<MarketAreaPromotionMapEntry> market_area_promotions;
  std::vector<PromotionEntry> promotions;
  OfferCodeTable offer_codes;
  std::vector<PromotionServiceTypeMapEntry> promotion_types;
  CodeIndex promotion_index;
  // The last reusable code that passed the check (upper case) and its promotion.
  std::string remembered_code, remembered_promotion;
  std::shared_ptr<db::QueryRecord> check_query, claim_query;  // built on first use
};

bool LoadPromotions(bool force_reload = false);
const PromotionCache& Promotions();
int32_t FindPromotion(std::string_view promotion_id);
int32_t FindOfferCode(std::string_view offer_code);
const PromotionEntry& PromotionAt(int32_t index);
OfferCodeEntry OfferCodeAt(int32_t index);

// True when the code (trimmed, upper case) may be used by the service now;
// promotion_id receives the code's promotion. An empty code passes.
bool CheckOfferCode(std::string_view offer_code, const Variant& service_key,
                    std::string& promotion_id);
// Marks a single-use code as used by the service. Fails with "The offer
// code is invalid." when the check fails or another service claimed the
// code first.
bool ClaimOfferCode(std::string_view offer_code, const Variant& service_key);

}  // namespace lyx
