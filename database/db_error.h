// Layer codes and their texts, and the trapping of database client errors.
// Every layer operation answers 0 (or a new handle) on success and a
// negative code on failure; a client error is trapped into LastErrorNumber
// and LastErrorText (interface/messages.h) and mapped to a code here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database/client.h"

namespace lyx::db {

class Dialect;

namespace code {
inline constexpr int16_t kOk = 0;
inline constexpr int16_t kEnvironmentListFull = -100;
inline constexpr int16_t kCreateEnvironment = -101;
inline constexpr int16_t kCloseEnvironment = -102;
inline constexpr int16_t kEnvironmentNotOpen = -103;
inline constexpr int16_t kBeginTrans = -110;
inline constexpr int16_t kCommitTrans = -111;
inline constexpr int16_t kRollbackTrans = -112;
inline constexpr int16_t kConnectionListFull = -120;
inline constexpr int16_t kOpenConnection = -121;
inline constexpr int16_t kCloseConnection = -122;
inline constexpr int16_t kConnectionNotOpen = -123;
inline constexpr int16_t kStoreQuery = -130;
inline constexpr int16_t kFindQuery = -131;
inline constexpr int16_t kRunQuery = -132;
inline constexpr int16_t kExecuteQuery = -133;
inline constexpr int16_t kCloseQuery = -135;
inline constexpr int16_t kInvalidQueryType = -136;
inline constexpr int16_t kResultsetListFull = -140;
inline constexpr int16_t kOpenResultset = -141;
inline constexpr int16_t kCloseResultset = -142;
inline constexpr int16_t kResultsetNotOpen = -143;
inline constexpr int16_t kAddNew = -144;
inline constexpr int16_t kEdit = -145;
inline constexpr int16_t kUpdate = -146;
inline constexpr int16_t kCancelUpdate = -147;
inline constexpr int16_t kDelete = -148;
inline constexpr int16_t kMove = -151;
inline constexpr int16_t kMoveFirst = -152;
inline constexpr int16_t kMoveLast = -153;
inline constexpr int16_t kMoveNext = -154;
inline constexpr int16_t kMovePrevious = -155;
inline constexpr int16_t kMoveLastModified = -156;
inline constexpr int16_t kGetLastModified = -157;
inline constexpr int16_t kGetBookmark = -159;
inline constexpr int16_t kSetBookmark = -160;
inline constexpr int16_t kGetRowCount = -163;
inline constexpr int16_t kBOF = -164;
inline constexpr int16_t kEOF = -165;
inline constexpr int16_t kGetField = -166;
inline constexpr int16_t kSetField = -167;
inline constexpr int16_t kRequery = -168;
inline constexpr int16_t kInvalidParameterList = -200;
inline constexpr int16_t kParameterNotFound = -201;
inline constexpr int16_t kInvalidQueryDefinition = -202;
inline constexpr int16_t kInvalidDataValue = -203;
inline constexpr int16_t kResizeArray = -231;
inline constexpr int16_t kItemNotFound = -234;
inline constexpr int16_t kInvalidLogin = -235;
inline constexpr int16_t kDatabaseNotFound = -237;
inline constexpr int16_t kDatabaseLocked = -239;
inline constexpr int16_t kTableLocked = -240;
inline constexpr int16_t kRecordLocked = -241;
inline constexpr int16_t kNoCurrentRecord = -244;
inline constexpr int16_t kColumnNotUpdatable = -245;
inline constexpr int16_t kDataTooLong = -246;
inline constexpr int16_t kNoEditInProgress = -249;
inline constexpr int16_t kDuplicateKey = -250;
inline constexpr int16_t kRecordDeleted = -251;
inline constexpr int16_t kDataChanged = -252;
inline constexpr int16_t kSubscriptOutOfRange = -255;
inline constexpr int16_t kOperationCancelled = -256;
}  // namespace code

// Error numbers of the layer's own cursor (the client side of the layer),
// chosen so that MapClientNumber gives the matching layer code.
namespace cursor_error {
inline constexpr int32_t kNoCurrentRecord = 3021;
inline constexpr int32_t kNoEditInProgress = 3020;
inline constexpr int32_t kItemNotFound = 3265;
inline constexpr int32_t kRecordDeleted = 3167;
inline constexpr int32_t kDataChanged = 3197;
inline constexpr int32_t kColumnNotUpdatable = 3164;
}  // namespace cursor_error

// The text of a layer code; "Database: Unknown error <code>" when the code
// has no text of its own.
std::string ErrorText(int code);

// The layer code of a client error number, or default_code when the
// number is not one the layer knows.
int16_t MapClientNumber(int32_t number, int16_t default_code);

// A trapped client error: its number and text for LastErrorNumber /
// LastErrorText, and the layer code it maps to (0: the default applies).
struct ClientError {
  int32_t number = 0;
  std::string text;
  int16_t code = 0;
};

// From a failed ODBC call, classified by the connection's dialect.
ClientError FromClient(const client::Status& status, const Dialect* dialect);
// A condition of the layer's own cursor with a number of the client band.
ClientError CursorError(int32_t number, std::string text);
// A condition without a client number (LastErrorNumber 0).
ClientError PlainError(std::string text);

// Records the error as the last one (with every known secret removed from
// its text) and answers its layer code, or default_code.
int16_t Trap(const ClientError& error, int16_t default_code);
int16_t Trap(const client::Status& status, const Dialect* dialect, int16_t default_code);

// Removes every occurrence of the secrets the layer holds (the database
// passwords) from a text.
std::string WithoutSecrets(std::string text);

}  // namespace lyx::db
