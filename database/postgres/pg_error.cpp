#include "database/postgres/pg_error.h"

#include <string>

namespace lyx::postgres {
namespace {

// The numbers psqlODBC gives: 1 for an error the server reported, 101 for
// a connection that could not be made, 35 for a connection lost; 0 for a
// failure of libpq itself with no server record.
constexpr int32_t kServerError = 1;
constexpr int32_t kConnectError = 101;
constexpr int32_t kConnectionLost = 35;

std::string Field(const PGresult* res, int field) {
  const char* v = PQresultErrorField(res, field);
  return v ? v : "";
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

Status ServerError(const PGresult* res) {
  std::string state = Field(res, PG_DIAG_SQLSTATE);
  if (state.empty()) state = "HY000";
  std::string severity = Field(res, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity.empty()) severity = Field(res, PG_DIAG_SEVERITY);
  std::string text = (severity.empty() ? "ERROR" : severity) + ": " +
                     TrimEnd(Field(res, PG_DIAG_MESSAGE_PRIMARY));
  const std::string detail = TrimEnd(Field(res, PG_DIAG_MESSAGE_DETAIL));
  if (!detail.empty()) text += "\nDETAIL: " + detail;
  text += ";\nError while executing the query";
  Status st;
  st.ok = false;
  st.records.push_back({state, kServerError, text});
  return st;
}

}  // namespace

Status Check(PGconn* conn, const PGresult* res, bool connecting) {
  Status st;
  if (connecting) {
    if (conn && PQstatus(conn) == CONNECTION_OK) return st;
    st.ok = false;
    std::string text = conn ? TrimEnd(PQerrorMessage(conn)) : "";
    if (text.empty()) text = "The database client is out of memory.";
    st.records.push_back({"08001", kConnectError, text});
    return st;
  }
  switch (res ? PQresultStatus(res) : PGRES_FATAL_ERROR) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
    case PGRES_PIPELINE_SYNC:
      return st;
    default:
      break;
  }
  if (res && PQresultErrorField(res, PG_DIAG_SQLSTATE)) return ServerError(res);
  // No server record: the connection broke or libpq refused the call.
  st.ok = false;
  const bool broken = !conn || PQstatus(conn) != CONNECTION_OK;
  std::string text = res ? TrimEnd(PQresultErrorMessage(res)) : "";
  if (text.empty() && conn) text = TrimEnd(PQerrorMessage(conn));
  if (text.empty()) text = "The database client failed.";
  if (broken) st.records.push_back({"08S01", kConnectionLost, text});
  else st.records.push_back({"HY000", 0, text});
  return st;
}

}  // namespace lyx::postgres
