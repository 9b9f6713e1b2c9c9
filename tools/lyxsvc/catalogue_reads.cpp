/*
 * Answers the catalogue's GET routes by querying through the worker's reader and turning the rows
 * into a JSON array. CatalogueReads pairs each path pattern with its function. Questions makes
 * sure the type exists, reads its question rows, has Choices collect the offered answers, and
 * joins the two in memory by question code. A failed query becomes a 500 carrying the reader's
 * error text.
 */
#include "tools/lyxsvc/catalogue_reads.h"

#include "tools/lyxsvc/db_reader.h"

namespace lyx::cli {
namespace {

// A cell that gives no number counts as not set; any number but 0 counts as set, so 1 and -1 both
// read as true.
bool Flag(const SqlRow& row, const std::string& column) {
  return CellLong(row, column).ToLong().value_or(0) != 0;
}

Json DateOrNull(const SqlRow& row, const std::string& column) {
  const Variant d = CellDate(row, column);
  return d.IsDate() ? Json(d.AsDate().ToIsoDate()) : Json(nullptr);
}

// The offered answers of the type's questions, by question code.
bool Choices(Worker& w, const std::string& type, std::map<std::string, Json>& out,
             std::string& error) {
  // The subquery names the type's codes, so one query fetches the answers to all its questions.
  // Rows of one code come by Sequence, and appending keeps that order.
  const std::string sql = "SELECT ServiceInfoCode, Description FROM " +
                          TableName(w.options->prefix, "ServiceInfoItem") +
                          " WHERE ServiceInfoCode IN (SELECT ServiceInfoCode FROM " +
                          TableName(w.options->prefix, "ServiceInfoMap") +
                          " WHERE UPPER(ServiceType) = UPPER(?)) ORDER BY ServiceInfoCode, "
                          "Sequence";
  std::vector<SqlRow> rows;
  if (!w.reader.QueryWith(sql, rows, error, {TextParam(type)})) return false;
  for (const SqlRow& r : rows) {
    Json& list = out[CellText(r, "ServiceInfoCode")];
    // A code met for the first time has a null value here, which must become an array before the
    // append.
    if (list.is_null()) list = Json::array();
    list.push_back(CellText(r, "Description"));
  }
  return true;
}

ApiResponse Questions(Worker& w, const std::vector<std::string>& p) {
  const std::string& type = p[0];
  const std::string& prefix = w.options->prefix;
  std::vector<SqlRow> rows;
  std::string error;
  // Asked first because a known type without questions answers 200 with an empty array, which the
  // joined query alone could not tell from an unknown type.
  if (!w.reader.QueryWith("SELECT ServiceType FROM " + TableName(prefix, "ServiceType") +
                              " WHERE UPPER(ServiceType) = UPPER(?)",
                          rows, error, {TextParam(type)}))
    return ErrorResponse(500, error);
  if (rows.empty()) return ErrorResponse(404, "no service type \"" + type + "\"");
  // The left join keeps a mapped question that has no ServiceInfo row, so it still takes its
  // position.
  const std::string sql =
      "SELECT m.ServiceInfoCode, i.Description, i.RequiredFlag, i.LockedFlag, "
      "i.AllowInputFlag, i.QuantityFlag FROM " + TableName(prefix, "ServiceInfoMap") +
      " m LEFT JOIN " + TableName(prefix, "ServiceInfo") +
      " i ON i.ServiceInfoCode = m.ServiceInfoCode WHERE UPPER(m.ServiceType) = UPPER(?) "
      "ORDER BY m.Sequence";
  std::map<std::string, Json> choices;
  // Choices runs only if the first query succeeded, so error holds the text of the one that
  // failed.
  if (!w.reader.QueryWith(sql, rows, error, {TextParam(type)}) ||
      !Choices(w, type, choices, error))
    return ErrorResponse(500, error);
  Json out = Json::array();
  for (const SqlRow& r : rows) {
    const std::string code = CellText(r, "ServiceInfoCode");
    Json q = Json::object();
    // q is not yet in out, so the first question gets 0 + 1 = 1.
    q["Position"] = out.size() + 1;
    q["ServiceInfoCode"] = code;
    q["Description"] = CellText(r, "Description");
    q["Required"] = Flag(r, "RequiredFlag");
    q["Locked"] = Flag(r, "LockedFlag");
    q["AllowInput"] = Flag(r, "AllowInputFlag");
    q["Quantity"] = Flag(r, "QuantityFlag");
    const auto offered = choices.find(code);
    q["Choices"] = offered == choices.end() ? Json::array() : offered->second;
    out.push_back(std::move(q));
  }
  return {200, std::move(out)};
}

ApiResponse Promotions(Worker& w, const std::vector<std::string>&) {
  std::vector<SqlRow> rows;
  std::string error;
  if (!w.reader.QueryWith("SELECT PromotionID, Description, StartDate, EndDate FROM " +
                              TableName(w.options->prefix, "Promotion") +
                              " ORDER BY PromotionID",
                          rows, error, {}))
    return ErrorResponse(500, error);
  Json out = Json::array();
  for (const SqlRow& r : rows) {
    Json p = Json::object();
    p["PromotionID"] = CellText(r, "PromotionID");
    p["Description"] = CellText(r, "Description");
    p["StartDate"] = DateOrNull(r, "StartDate");
    p["EndDate"] = DateOrNull(r, "EndDate");
    out.push_back(std::move(p));
  }
  return {200, std::move(out)};
}

}  // namespace

const std::vector<ReadRoute>& CatalogueReads() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Questions reads p[0], so its pattern must keep a segment.
  static const std::vector<ReadRoute> reads = {
      {{"GET", "/api/v1/service-types/{type}/questions"}, &Questions},
      {{"GET", "/api/v1/promotions"}, &Promotions},
  };
  return reads;
}

}  // namespace lyx::cli
