// lyxsvc call OPERATION [--input FILE]: runs one operation of Main with its
// arguments read as JSON (json_records.h) and writes the result, Message
// and every argument as they came back as JSON on stdout.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "tools/lyxsvc/call_operation.h"
#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {
namespace {

// Every masked text gets the same eight characters, so the output does not show how long the
// secret was.
constexpr const char* kMask = "********";

// Every argument an operation may take, by its name in Main.
struct Arguments {
  // Filled only for Initialize, by ReadArguments, which puts in all seven names. The codecs write
  // them back with at(), which throws for a name that is absent.
  std::map<std::string, std::string> text;  // Initialize's strings
  ServiceArray udtServices, udtOldServices, udtNewServices;
  Z1_SERVICE_TYPE udtService;
  Z1_CUSTOMER_TYPE udtCustomer;
  Variant vntServiceKey;
  // An index into udtServices. The default 0 never passes the check in ReadArguments, which starts
  // at 1.
  int32_t lngServiceIndex = 0;
  // One field serves three argument names because no operation takes more than one date.
  Date date;  // datEndDate, datSuspendDate or datUnsuspendDate
  Currency curServiceCharge;
  Array<std::string> strPromotionID, strServicePeriod;
  Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> udtServiceTypeComboBox;
  // udtCustomer given as a key or CustomerID: read from the database
  // before the call.
  std::optional<std::string> customer_ref;
  // Services whose password was read hidden: the argument and the index
  // (0 for udtService).
  std::vector<std::pair<std::string, HiddenPassword>> hidden;

  // An array left out is read as [] would be: 0 to 0 with one blank element.
  Arguments() {
    for (auto* a : {&udtServices, &udtOldServices, &udtNewServices}) a->ReDim(0, 0);
    udtService.info.ReDim(0, 0);
    strPromotionID.ReDim(0, 0);
    strServicePeriod.ReDim(0, 0);
    udtServiceTypeComboBox.ReDim(0, 0);
  }
};

// The two conversions of one argument. read stores the JSON value in its field of Arguments and
// gets the argument's name for error texts and for the hidden list; write turns the same field
// back into JSON after the call.
struct Codec {
  std::function<void(Arguments&, const Json&, const std::string&)> read;
  std::function<Json(const Arguments&)> write;
};

// The member pointer lets one codec serve the three service arrays. The name goes into the hidden
// list beside each entry, because an index alone would not tell which array it belongs to.
Codec ServicesCodec(ServiceArray Arguments::*member) {
  return {[member](Arguments& a, const Json& j, const std::string& name) {
            std::vector<HiddenPassword> hidden;
            a.*member = ServicesFromJson(j, name, &hidden);
            for (auto& h : hidden) a.hidden.emplace_back(name, h);
          },
          [member](const Arguments& a) { return ServicesToJson(a.*member); }};
}

// Built once, on the first call, and shared from then on. Each parameter name in Operations needs
// an entry here, since ReadArguments and CallOutput look it up with at(), which throws for a
// missing one.
const std::map<std::string, Codec>& Codecs() {
  static const std::map<std::string, Codec> codecs = [] {
    std::map<std::string, Codec> c;
    // The write lambda keeps just the pointer to the name. That stays valid after the loop because
    // the names are string literals.
    for (const char* name : {"strDBUserID", "strDBServer", "strDBDriver", "strDBDatabase",
                             "strDBTablePrefix", "strINIFile", "strActiveUserID"})
      c[name] = {[](Arguments& a, const Json& j, const std::string& n) {
                   a.text[n] = StringFromJson(j, n);
                 },
                 [name](const Arguments& a) { return Json(a.text.at(name)); }};
    c["udtServices"] = ServicesCodec(&Arguments::udtServices);
    c["udtOldServices"] = ServicesCodec(&Arguments::udtOldServices);
    c["udtNewServices"] = ServicesCodec(&Arguments::udtNewServices);
    c["udtService"] = {[](Arguments& a, const Json& j, const std::string& n) {
                         std::vector<HiddenPassword> hidden;
                         a.udtService = ServiceFromJson(j, n, &hidden);
                         for (auto& h : hidden) a.hidden.emplace_back(n, h);
                       },
                       [](const Arguments& a) { return ServiceToJson(a.udtService); }};
    // A string "C1001" and a whole number 7 both end up as text in customer_ref ("C1001" and "7"),
    // so from here on FindCustomer has to tell a key from a CustomerID. An object is taken as the
    // record itself and needs no database read. Anything else, such as null, 7.5 or an array, is
    // refused.
    c["udtCustomer"] = {[](Arguments& a, const Json& j, const std::string& n) {
                          if (j.is_string()) a.customer_ref = j.get<std::string>();
                          else if (j.is_number_integer()) a.customer_ref = j.dump();
                          else if (j.is_object()) a.udtCustomer = CustomerFromJson(j, n);
                          else
                            throw JsonError(n + ": a customer record, or a customer's key "
                                                "(a whole number) or CustomerID (a string)");
                        },
                        [](const Arguments& a) { return CustomerToJson(a.udtCustomer); }};
    c["vntServiceKey"] = {[](Arguments& a, const Json& j, const std::string& n) {
                            a.vntServiceKey = VariantFromJson(j, n);
                          },
                          [](const Arguments& a) { return VariantToJson(a.vntServiceKey); }};
    c["lngServiceIndex"] = {[](Arguments& a, const Json& j, const std::string& n) {
                              a.lngServiceIndex = LongFromJson(j, n);
                            },
                            [](const Arguments& a) { return Json(a.lngServiceIndex); }};
    // All three names read into and write from the same date field; the table in Operations
    // decides which name a call may use.
    for (const char* name : {"datEndDate", "datSuspendDate", "datUnsuspendDate"})
      c[name] = {[](Arguments& a, const Json& j, const std::string& n) {
                   a.date = DateFromJson(j, n);
                 },
                 [](const Arguments& a) { return DateToJson(a.date); }};
    c["curServiceCharge"] = {[](Arguments& a, const Json& j, const std::string& n) {
                               a.curServiceCharge = CurrencyFromJson(j, n);
                             },
                             [](const Arguments& a) { return CurrencyToJson(a.curServiceCharge); }};
    c["strPromotionID"] = {[](Arguments& a, const Json& j, const std::string& n) {
                             a.strPromotionID = StringsFromJson(j, n);
                           },
                           [](const Arguments& a) { return StringsToJson(a.strPromotionID); }};
    c["strServicePeriod"] = {[](Arguments& a, const Json& j, const std::string& n) {
                               a.strServicePeriod = StringsFromJson(j, n);
                             },
                             [](const Arguments& a) { return StringsToJson(a.strServicePeriod); }};
    c["udtServiceTypeComboBox"] = {
        [](Arguments& a, const Json& j, const std::string& n) {
          a.udtServiceTypeComboBox = ComboRowsFromJson(j, n);
        },
        [](const Arguments& a) { return ComboRowsToJson(a.udtServiceTypeComboBox); }};
    return c;
  }();
  return codecs;
}

struct Parameter {
  const char* name;
  bool required;  // arguments that only receive a result may be left out
};

// One row of the table that drives reading, checking, running and output. A new operation needs
// its row here, a codec for each new parameter name and, for a new argument, a field in Arguments.
struct Operation {
  const char* name;
  std::vector<Parameter> parameters;
  const char* indexed_array;  // the array lngServiceIndex points into, or nullptr
  // Null for Initialize and Terminate: RunCall handles these two by name, and the calls on an
  // already started component do not offer them.
  std::function<bool(Main&, Arguments&)> run;
};

// FindOperation hands out pointers into this vector, so it must stay unchanged once it is built.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"Initialize",
       {{"strDBUserID", false},
        {"strDBServer", false},
        {"strDBDriver", false},
        {"strDBDatabase", false},
        {"strDBTablePrefix", false},
        {"strINIFile", false},
        {"strActiveUserID", false}},
       nullptr,
       nullptr},
      {"Terminate", {}, nullptr, nullptr},
      {"LoadAllServices",
       {{"udtServices", false}, {"udtCustomer", true}},
       nullptr,
       [](Main& m, Arguments& a) { return m.LoadAllServices(a.udtServices, a.udtCustomer); }},
      {"NewService",
       {{"udtService", false}, {"udtCustomer", true}},
       nullptr,
       [](Main& m, Arguments& a) { return m.NewService(a.udtService, a.udtCustomer); }},
      {"LoadService",
       {{"udtService", false}, {"vntServiceKey", true}, {"udtCustomer", true}},
       nullptr,
       [](Main& m, Arguments& a) {
         // The lambdas pass the fields of Arguments themselves, not copies, so that what an
         // operation fills in is there when CallOutput writes the arguments.
         return m.LoadService(a.udtService, a.vntServiceKey, a.udtCustomer);
       }},
      {"UpdateServices",
       {{"udtOldServices", true}, {"udtNewServices", true}, {"udtCustomer", true}},
       nullptr,
       [](Main& m, Arguments& a) {
         return m.UpdateServices(a.udtOldServices, a.udtNewServices, a.udtCustomer);
       }},
      {"DeleteService",
       {{"udtServices", true}, {"lngServiceIndex", true}, {"udtCustomer", true}},
       "udtServices",
       [](Main& m, Arguments& a) {
         return m.DeleteService(a.udtServices, a.lngServiceIndex, a.udtCustomer);
       }},
      {"CloseService",
       {{"udtServices", true}, {"lngServiceIndex", true}, {"datEndDate", true},
        {"udtCustomer", true}},
       "udtServices",
       [](Main& m, Arguments& a) {
         // a.date holds datEndDate here; the suspend and unsuspend rows read the same field under
         // their own parameter names.
         return m.CloseService(a.udtServices, a.lngServiceIndex, a.date, a.udtCustomer);
       }},
      {"SuspendService",
       {{"udtServices", true}, {"lngServiceIndex", true}, {"datSuspendDate", true},
        {"udtCustomer", true}},
       "udtServices",
       [](Main& m, Arguments& a) {
         return m.SuspendService(a.udtServices, a.lngServiceIndex, a.date, a.udtCustomer);
       }},
      {"UnsuspendService",
       {{"udtServices", true}, {"lngServiceIndex", true}, {"datUnsuspendDate", true},
        {"udtCustomer", true}},
       "udtServices",
       [](Main& m, Arguments& a) {
         return m.UnsuspendService(a.udtServices, a.lngServiceIndex, a.date, a.udtCustomer);
       }},
      {"GetServiceCharge",
       {{"udtService", true}, {"udtCustomer", true}, {"curServiceCharge", false}},
       nullptr,
       [](Main& m, Arguments& a) {
         return m.GetServiceCharge(a.udtService, a.udtCustomer, a.curServiceCharge);
       }},
      {"PostNewServiceCharges",
       {{"udtServices", true}, {"udtCustomer", true}},
       nullptr,
       [](Main& m, Arguments& a) { return m.PostNewServiceCharges(a.udtServices, a.udtCustomer); }},
      {"GetServiceTypeComboBoxValues",
       {{"udtServices", true},
        {"lngServiceIndex", true},
        {"strPromotionID", false},
        {"udtServiceTypeComboBox", false}},
       "udtServices",
       [](Main& m, Arguments& a) {
         return m.GetServiceTypeComboBoxValues(a.udtServices, a.lngServiceIndex, a.strPromotionID,
                                               a.udtServiceTypeComboBox);
       }},
      {"GetServicePeriodComboBoxValues",
       {{"udtServices", true}, {"lngServiceIndex", true}, {"strServicePeriod", false}},
       "udtServices",
       [](Main& m, Arguments& a) {
         return m.GetServicePeriodComboBoxValues(a.udtServices, a.lngServiceIndex,
                                                 a.strServicePeriod);
       }},
  };
  return operations;
}

// Ignores case, so "loadallservices" finds LoadAllServices, and the answer then shows the spelling
// of the table. Returns null when no name matches; a pointer returned stays valid for the life of
// the program.
const Operation* FindOperation(const std::string& name) {
  auto lower = [](std::string s) {
    // tolower is undefined for negative values, which a plain char may hold for bytes above 127,
    // hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  for (const auto& op : Operations())
    if (lower(op.name) == lower(name)) return &op;
  return nullptr;
}

// One line: line breaks of a message become "; ", a known secret is masked.
std::string OneLine(std::string text, const std::string& secret) {
  if (!secret.empty())
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), kMask);
  // Line breaks are joined only after the masking, because a secret that contains a line break
  // would no longer be found in the joined text.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Dropped without a separator, so that "\r\n" counts as one break; a lone "\r" simply
    // disappears, and "a\rb" becomes "ab".
    if (text[i] == '\r') continue;
    // A run of breaks gives one separator, and a break at the end gives none: "a\r\n\r\nb\n"
    // becomes "a; b".
    if (text[i] == '\n') {
      while (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) ++i;
      if (i + 1 < text.size()) out += "; ";
      continue;
    }
    out += text[i];
  }
  return out;
}

// Unlike OneLine, this keeps the line breaks, as the Message goes into a JSON string and not onto
// one line of stderr.
std::string Masked(std::string text, const std::string& secret) {
  if (!secret.empty())
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), kMask);
  return text;
}

struct CallOptions {
  std::string operation;
  // Empty or "-" stands for standard input; ReadInput treats the two differently only at a
  // terminal.
  std::string input_file;
  ConnectionOptions connection;
};

// Marks an error in what the caller gave. ReadInput and ReadArguments throw it, and their callers
// turn it, like any other exception from there, into exit status 2 or CallStatus::kBadInput.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the arguments of op from the input object.
Arguments ReadArguments(const Operation& op, const Json& input, const ConnectionOptions& o) {
  if (!input.is_object()) throw BadInput("the input must be a JSON object of arguments");
  Arguments a;
  if (std::string(op.name) == "Initialize") {
    // The connection options come first as defaults, and the loop below then overwrites those that
    // the input names. With {"strDBTablePrefix": "x_"} only the prefix changes and the other six
    // keep the value of the options.
    a.text = {{"strDBUserID", o.user},
              {"strDBServer", o.server},
              {"strDBDriver", o.Driver()},
              {"strDBDatabase", o.DatabaseArgument()},
              {"strDBTablePrefix", o.prefix},
              {"strINIFile", std::filesystem::absolute(o.ini_file).string()},
              {"strActiveUserID", o.ActiveUser()}};
    // Tested before the loop below, which would also refuse the name, but only as an unknown
    // argument and without saying how to give the password.
    if (input.contains("strDBPassword"))
      throw BadInput(
          "strDBPassword: not taken from the input; give the password with --password-file, "
          "--password-prompt or " + std::string(kPasswordVariable));
  }
  for (const auto& item : input.items()) {
    const std::string& name = item.key();  // not a binding: lambdas capture it
    // An unknown name is an error and is not skipped; otherwise a misspelled optional argument
    // would silently run with its default.
    const bool known = std::any_of(op.parameters.begin(), op.parameters.end(),
                                   [&](const Parameter& p) { return name == p.name; });
    if (!known) throw BadInput(name + ": not an argument of " + op.name);
    Codecs().at(name).read(a, item.value(), name);
  }
  // Only the presence of the name counts here. An argument given as null is present, and its codec
  // has already decided whether null is acceptable.
  for (const auto& p : op.parameters)
    if (p.required && !input.contains(p.name))
      throw BadInput(std::string(p.name) + ": missing (required by " + op.name + ")");
  if (op.indexed_array) {
    // indexed_array only switches this check on; the array tested is udtServices whatever name the
    // table holds. An operation that indexes another array would need a change here.
    const ServiceArray& services = a.udtServices;
    // Element 0 is the blank element of an empty array, not a service. With bounds 1 to 3, the
    // indexes 0 and 4 are refused; with bounds 0 to 0 every index is refused and the message says
    // "1 to 0".
    if (a.lngServiceIndex < 1 || !services.Contains(a.lngServiceIndex))
      throw BadInput("lngServiceIndex: " + std::to_string(a.lngServiceIndex) +
                     " is not an element of udtServices (1 to " +
                     std::to_string(services.LBound() < 1 ? 0 : services.UBound()) + ")");
  }
  // Checked before any operation runs, because RestoreHiddenPasswords finds the stored password by
  // this key and a service without a key has nothing to look up.
  for (const auto& [name, h] : a.hidden) {
    // The last branch takes every remaining name. That is right only while the codecs of these
    // four arguments are the ones that fill hidden; RestoreHiddenPasswords makes the same choice
    // and must change together with this one.
    const Z1_SERVICE_TYPE& s = name == "udtService" ? a.udtService
                               : name == "udtServices" ? a.udtServices(h.index)
                               : name == "udtOldServices" ? a.udtOldServices(h.index)
                                                          : a.udtNewServices(h.index);
    if (s.vntServiceKey.IsNull() || s.vntServiceKey.IsEmpty())
      throw BadInput(h.field + ": a hidden password needs the service's vntServiceKey");
  }
  return a;
}

// Puts the stored password back into each service whose password was read
// hidden, from the service as stored. False with the reason in error.
bool RestoreHiddenPasswords(Main& component, Arguments& a, std::string& error) {
  // Saves repeated loads: in UpdateServices the same service usually stands in both the old and
  // the new array, and its password is then read once for both.
  std::map<std::string, std::string> stored;  // key text -> password
  for (const auto& [name, h] : a.hidden) {
    Z1_SERVICE_TYPE& s = name == "udtService" ? a.udtService
                         : name == "udtServices" ? a.udtServices(h.index)
                         : name == "udtOldServices" ? a.udtOldServices(h.index)
                                                    : a.udtNewServices(h.index);
    // The text serves as the key of the map and for the error message; the load below uses the
    // Variant itself.
    const std::string key = s.vntServiceKey.ToText().value_or("");
    auto found = stored.find(key);
    if (found == stored.end()) {
      // LoadService works on copies of the service and the customer, so nothing it writes can
      // change the arguments of the call. Only the password is taken over, and the caller's other
      // edits to the service remain.
      Z1_SERVICE_TYPE copy;
      Z1_CUSTOMER_TYPE customer = a.udtCustomer;
      // The first failure ends the loop, with earlier services already filled in. RunOnStarted
      // then gives up the call, so these half-restored arguments never reach the operation.
      if (!component.LoadService(copy, s.vntServiceKey, customer)) {
        error = h.field + ": cannot read the stored password of service " + key + ": " +
                component.Message();
        return false;
      }
      found = stored.emplace(key, copy.strPassword).first;
    }
    s.strPassword = found->second;
  }
  return true;
}

// Reads the customer that udtCustomer names by key or CustomerID, on a
// reader of this thread beside the started component. False with the
// reason (an unknown customer named) in error.
bool ReadCustomerArgument(const ConnectionOptions& o, const std::string& password, Arguments& a,
                          SqlConnection* reader, std::string& error) {
  // Opened only when the caller passes no reader; otherwise it stays unused. customer_ref must be
  // set before this function is called, as it is dereferenced without a test.
  SqlConnection own;
  SqlRow row;
  if (!reader && !own.Open(o, password, error)) return false;
  if (!FindCustomer(reader ? *reader : own, o.prefix, *a.customer_ref, row, error)) {
    error = "udtCustomer: " + error;
    return false;
  }
  a.udtCustomer = CustomerFromRow(row);
  return true;
}

// The connection the call checks: the options. Null for an Initialize
// whose input names its own database, server, driver or settings file:
// that call runs as given and the component answers for it.
std::optional<ConnectionOptions> CheckedConnection(const ConnectionOptions& o, const Operation& op,
                                                   Arguments& a) {
  // The other operations take no connection arguments, so the options always describe their
  // connection.
  if (std::string(op.name) != "Initialize") return o;
  // Compares with the same values that ReadArguments put in as defaults, so an input that repeats
  // the value of an option does not count as its own. A different user, table prefix or active
  // user alone still leaves the options to be checked.
  const bool from_input = a.text["strDBDatabase"] != o.DatabaseArgument() ||
                          a.text["strDBServer"] != o.server ||
                          a.text["strDBDriver"] != o.Driver() ||
                          a.text["strINIFile"] != std::filesystem::absolute(o.ini_file).string();
  if (from_input) return std::nullopt;
  return o;
}

// The input: the file, or standard input unless that is a terminal and
// no file was named (then the call says how to give it, not waiting).
std::string ReadInput(const std::string& file) {
  if (file.empty() && isatty(STDIN_FILENO))
    throw BadInput(
        "no input: give the arguments as a JSON object with --input FILE or on standard "
        "input (--input /dev/null for none)");
  // An explicit "-" reads standard input even at a terminal, until end of file.
  if (file.empty() || file == "-")
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BadInput("cannot read the input file " + file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The read of a named customer, the stored passwords put back and the
// operation run, on a started component: 0 with the operation's answer in
// result, else 2 (bad input) or 1 (a failure) with the reason in error.
int RunOnStarted(Main& component, const ConnectionOptions& o, const std::string& password,
                 const Operation& op, Arguments& args, bool& result, std::string& error,
                 SqlConnection* reader = nullptr) {
  // The customer must be read first, because restoring the passwords passes udtCustomer to
  // LoadService. Any failure of this read, including a connection that cannot be opened, counts as
  // bad input.
  if (args.customer_ref && !ReadCustomerArgument(o, password, args, reader, error)) return 2;
  if (!RestoreHiddenPasswords(component, args, error)) return 1;
  try {
    // An operation that answers False is not a failure here: the status is 0 and result carries
    // the answer. Only an exception gives 1.
    result = op.run(component, args);
  } catch (const std::exception& e) {
    // The exception ends here so that the caller can still terminate the component and report in
    // its usual form.
    error = std::string(op.name) + " failed: " + e.what();
    return 1;
  }
  return 0;
}

// The answer call prints: the result, the Message and every argument.
Json CallOutput(const Operation& op, const Arguments& args, bool result,
                const std::string& message, const std::string& secret) {
  Json out = Json::object();
  out["Operation"] = op.name;
  out["Result"] = result;
  out["Message"] = Masked(message, secret);
  // Written after the run, so the values are those the operation left behind. Arguments the input
  // left out appear too, with their defaults or results.
  for (const auto& p : op.parameters) out[p.name] = Codecs().at(p.name).write(args);
  return out;
}

// Exit status: 0 when the operation answered True, 1 when it answered False or failed, 2 for bad
// input or a component that could not be started, 3 when it answered True but the Message shows a
// customer left locked. A False answer gives 1 even if the customer is locked.
int RunCall(const CallOptions& options) {
  const std::string prefix = "lyxsvc call: ";
  std::string secret;  // the database password, masked wherever it could show
  // Holds secret by reference, so messages are masked from the moment the password has been read;
  // before that it is empty and there is nothing to mask.
  auto fail = [&](int status, const std::string& what) {
    std::cerr << prefix << OneLine(what, secret) << "\n";
    return status;
  };
  if (options.operation.empty()) return fail(2, "missing the operation");
  const Operation* op = FindOperation(options.operation);
  if (!op) {
    std::string names;
    for (const auto& o : Operations()) names += std::string(names.empty() ? "" : ", ") + o.name;
    return fail(2, "unknown operation \"" + options.operation + "\" (one of " + names + ")");
  }
  Arguments args;
  try {
    const std::string text = ReadInput(options.input_file);
    // Blank input counts as {}. That is enough for Terminate and Initialize, which have no
    // required arguments; an operation that has some then reports the first one missing.
    const bool blank = std::all_of(text.begin(), text.end(),
                                   [](unsigned char c) { return std::isspace(c); });
    args = ReadArguments(*op, blank ? Json::object() : ParseJson(text), options.connection);
  } catch (const std::exception& e) {
    return fail(2, e.what());
  }

  Main component;
  const std::string name = op->name;
  Json out = Json::object();
  bool result = true;
  // Runs on a component that was never started, so it needs neither a connection check nor a
  // password. An answer that has no Boolean value counts as False.
  if (name == "Terminate") {
    result = component.Terminate().ToBool().value_or(false);
  } else {
    std::string error;
    const ConnectionOptions& o = options.connection;
    // Comes before the password is read, so a connection that fails the check is reported without
    // a prompt for the password.
    const std::optional<ConnectionOptions> checked = CheckedConnection(o, *op, args);
    if (checked && !CheckConnection(*checked, false, error)) return fail(2, error);
    if (name == "Initialize") {
      if (!ReadPassword(o, secret, error)) return fail(2, error);
      result = component.Initialize(args.text["strDBUserID"], secret, args.text["strDBServer"],
                                    args.text["strDBDriver"], args.text["strDBDatabase"],
                                    args.text["strDBTablePrefix"], args.text["strINIFile"],
                                    args.text["strActiveUserID"]);
    } else {
      // Read once, for the start and the reader, and masked wherever it
      // could show.
      if (!ReadPassword(o, secret, error)) return fail(2, error);
      if (!StartComponent(component, o, secret, error))
        return fail(2, "cannot start the component: " + error);
      const int status = RunOnStarted(component, o, secret, *op, args, result, error);
      if (status != 0) {
        // The reason is already in error, so ending the component cannot change what is reported.
        component.Terminate();
        return fail(status, error);
      }
    }
  }
  // The Message is read here and for the lock test below before Terminate is called, so that both
  // show the operation's own message.
  out = CallOutput(*op, args, result, component.Message(), secret);
  const bool left_locked = LeftCustomerLocked(component.Message());
  // Also reached after an Initialize or an operation that answered False. For Terminate itself the
  // call has already been made above.
  if (name != "Terminate") component.Terminate();
  std::cout << DumpJson(out) << std::endl;
  if (!result) return 1;
  return left_locked ? 3 : 0;
}

}  // namespace

// Leaves out Initialize and Terminate, which have no run function, so the names are exactly those
// CallStartedOperation accepts.
std::vector<std::string> BusinessOperationNames() {
  std::vector<std::string> names;
  for (const auto& op : Operations())
    if (op.run) names.push_back(op.name);
  return names;
}

// Runs one operation on a component the caller has started, and neither starts nor terminates it,
// so it can serve further calls. Errors come back in the answer instead of on stderr. With a null
// reader, a customer named by key is read over a connection opened for this call.
CallAnswer CallStartedOperation(Main& component, const ConnectionOptions& options,
                                const std::string& password, const std::string& operation,
                                const Json& input, SqlConnection* reader) {
  CallAnswer answer;
  const Operation* op = FindOperation(operation);
  // Initialize and Terminate are refused like unknown names, since they would change the state of
  // a component that belongs to the caller.
  if (!op || !op->run) {
    answer.status = CallStatus::kUnknownOperation;
    answer.error = "unknown operation \"" + operation + "\"";
    return answer;
  }
  Arguments args;
  try {
    args = ReadArguments(*op, input, options);
  } catch (const std::exception& e) {
    answer.status = CallStatus::kBadInput;
    answer.error = OneLine(e.what(), password);
    return answer;
  }
  std::string error;
  const int status =
      RunOnStarted(component, options, password, *op, args, answer.result, error, reader);
  if (status != 0) {
    // Maps the numbers of RunOnStarted: 2 is bad input, and anything else other than 0 is a
    // failure.
    answer.status = status == 2 ? CallStatus::kBadInput : CallStatus::kFailed;
    answer.error = OneLine(error, password);
    return answer;
  }
  // Done means that the operation ran; whether it answered True is in answer.result.
  answer.status = CallStatus::kDone;
  answer.left_locked = LeftCustomerLocked(component.Message());
  answer.out = CallOutput(*op, args, answer.result, component.Message(), password);
  return answer;
}

void AddCallCommand(CLI::App& app, int& status) {
  // Shared with the callback, which runs after this function has returned; a local object would be
  // gone by then. status is held by reference and must outlive the parsing of the command line.
  auto options = std::make_shared<CallOptions>();
  CLI::App* call = app.add_subcommand(
      "call", "run one operation of the component with its arguments as JSON (docs/json.md)");
  // This list is typed by hand and not taken from Operations, so a new operation must be added
  // here as well. The argument is not marked as required; RunCall reports a missing one itself.
  call->add_option("operation", options->operation,
                   "Initialize, Terminate, LoadAllServices, NewService, LoadService, "
                   "UpdateServices, DeleteService, CloseService, SuspendService, "
                   "UnsuspendService, GetServiceCharge, PostNewServiceCharges, "
                   "GetServiceTypeComboBoxValues or GetServicePeriodComboBoxValues");
  call->add_option("--input", options->input_file,
                   "file holding the arguments as a JSON object (default: standard input)");
  AddConnectionOptions(*call, options->connection);
  call->callback([options, &status] { status = RunCall(*options); });
}

}  // namespace lyx::cli
