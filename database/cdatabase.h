// CDatabase: the component's database layer as a class for the sibling
// components it starts. The object keeps its callers' query records in a
// list and hands out 1-based indexes into it; every other handle is the
// layer's. A failure of the layer becomes an entry of the message text
// (the text of the last client error when there is one, else the code's
// text) and the method's failure value; methods with blnRaiseError report
// only when it is true. Nothing is raised to the caller.
//
// All objects on a thread share that thread's layer (tables, default
// connection, last error) and message text; an object is used on the
// thread that created it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/export.h"
#include "interface/value.h"

namespace lyx {

namespace db {
struct Cursor;
struct QueryRecord;
}  // namespace db

class LYX_EXPORT CDatabase {
 public:
  // Out of line, so that the query records stay inside the library.
  CDatabase();
  ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  void Class_Initialize();
  void Class_Terminate();  // closes every query record of the list

  int16_t OpenEnvironment();  // new handle, 0 on failure
  void CloseEnvironment(int16_t intEnv, bool blnRaiseError = true);
  void* GetEnvironment(int16_t intEnv);  // the ODBC environment handle or null
  void BeginTrans(int16_t intEnv);
  void CommitTrans(int16_t intEnv);
  void RollbackTrans(int16_t intEnv, bool blnRaiseError = true);
  int16_t OpenConnection(int16_t intEnv);  // new handle, 0 on failure
  void CloseConnection(int16_t intCon, bool blnRaiseError = true);
  void* GetConnection(int16_t intCon);  // the ODBC connection handle or null

  // Parms: groups of three (name, data type, initial value). The query
  // handle, 0 on failure.
  int16_t BuildQuery(int16_t intCon, std::string_view strSQL,
                     const std::vector<Variant>& Parms = {});
  void CloseQuery(int16_t intQuery, bool blnRaiseError = true);
  Variant GetParameter(int16_t intQuery, const Variant& vntParameter);  // Null on failure
  void SetParameter(int16_t intQuery, const Variant& vntParameter, const Variant& vntValue);
  int16_t Query(int16_t intResultsetType, int16_t intQuery);  // resultset handle, 0 on failure
  void Execute(int16_t intQuery);

  const db::Cursor* GetResultset(int16_t intRes);
  void CloseResultset(int16_t intRes, bool blnRaiseError = true);
  int32_t GetRowCount(int16_t intRes);  // 0 on failure
  void AddNew(int16_t intRes);
  void Edit(int16_t intRes, int16_t intTimeout = 0);
  void Update(int16_t intRes);
  void CancelUpdate(int16_t intRes, bool blnRaiseError = true);
  void Delete(int16_t intRes);
  void Move(int16_t intRes, int32_t lngRows, bool blnRaiseError = true);
  void MoveFirst(int16_t intRes, bool blnRaiseError = true);
  void MoveLast(int16_t intRes, bool blnRaiseError = true);
  void MoveNext(int16_t intRes, bool blnRaiseError = true);
  void MovePrevious(int16_t intRes, bool blnRaiseError = true);
  void MoveLastModified(int16_t intRes, bool blnRaiseError = true);
  Variant GetLastModified(int16_t intRes);  // bookmark, Null on failure
  Variant GetBookmark(int16_t intRes);      // Null on failure
  void SetBookmark(int16_t intRes, const Variant& vntBookmark);
  // BOF / EOF (EOF itself is a C macro); true for an invalid handle.
  bool IsBOF(int16_t intRes);
  bool IsEOF(int16_t intRes);
  Variant GetField(int16_t intRes, std::string_view strField, int16_t intDataType);  // Null on failure
  void SetField(int16_t intRes, std::string_view strField, int16_t intDataType,
                const Variant& vntValue);
  void Requery(int16_t intRes);
  void RequeryNewParm(int16_t intRes, int16_t intQuery);

  std::string VBToQuery(const Variant& vntValue, int16_t intDataType);
  Variant VBToDB(const Variant& vntValue, int16_t intDataType);
  Variant DBToVB(const Variant& vntValue, int16_t intDataType);
  std::string VBToString(const Variant& vntValue, int16_t intDataType);
  Variant StringToVB(const Variant& vntValue, int16_t intDataType);  // Null when invalid

 private:
  int16_t FreeQueryEntry();
  bool ValidQuery(int16_t intQuery);
  void ReportFailure(int16_t code);
  // Reports a negative status when asked to; answers whether it failed.
  bool Failed(int16_t status, bool report = true);

  std::vector<db::QueryRecord> queries_;  // query handle n at [n - 1]
};

}  // namespace lyx
