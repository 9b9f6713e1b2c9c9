// A service's side tables as a save writes them: its answers to the
// questions of its type (tblServiceInfoResponse), the promotion history
// (tblServicePromotion) and the quantity history (tblServiceQuantity).
// Never writes tblService and never begins, commits or rolls back: every
// write runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "interface/value.h"

namespace lyx {

namespace db { struct QueryRecord; }

// The four standing write queries of the thread, built on first use.
struct AnswerState {
  std::shared_ptr<db::QueryRecord> add_promotion, add_quantity;
  std::shared_ptr<db::QueryRecord> delete_promotions, delete_quantities;
};

struct WorkingService;

// Writes the answers of the working list: changed stored answers are
// rewritten (or deleted when emptied), filled-in new ones inserted and
// their new keys set in the working list. A list holding an answer beyond
// the questions of its record's type is refused before any answer is
// written, whatever the save (the caller's transaction undoes the rest).
bool SaveInfoResponses();

// Whether the record holds an answer with text beyond the questions of its
// service type (every answer, for a type not in the catalogue): it would be
// stored without a question code, where no load finds it again.
bool AnswersBeyondQuestions(const WorkingService& record);
inline constexpr const char* kAnswersBeyondQuestions =
    "Service has more information responses than its service type has questions.";
// The keys (as a comma list) of the stored answers of fully read records
// whose text differs from the snapshot's answer with the same key.
void ChangedAnswerKeys(std::string& key_list);
// Rewrites or deletes the current row of the answers resultset from the
// working answer with that key; a key not in the record leaves it alone.
bool UpdateAnswerRow(int16_t resultset, const Variant& answer_key, const Variant& service_key,
                     const Date& today);
// Adds a row for every working answer that has text and no key yet.
bool InsertNewAnswers(int16_t resultset, const Date& today);

// One promotion-history row for working record index (1-based). A stored
// record whose offer code and promotion were already written in this save
// writes nothing.
bool AddServicePromotion(int32_t index);
// One quantity-history row; quantity is number text, rounded to a long
// (halves to even). Answers count as quantities only when they read so.
bool AddServiceQuantity(const Variant& service_key, std::string_view quantity);

bool DeleteServicePromotions(const Variant& service_key);
bool DeleteServiceQuantities(const Variant& service_key);

}  // namespace lyx
