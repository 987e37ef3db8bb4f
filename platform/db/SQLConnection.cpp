/*
 * Carries the connection's work to a Firebird server through the client library's object
 * interface. Impl attaches from the stored parameters, starts transactions with a bounded lock
 * wait, and packs statement parameters into a message of Windows-1252 texts. ExecuteDirect, Query
 * and StartTransaction pass their work through Reattaching, which drops a lost attachment and,
 * outside an explicit transaction, runs the work once more on a new one. FbCursor prepares a
 * query, describes its columns and decodes each fetched row into Values; Query then sets the
 * declared precision of exact-number columns from the schema, cached per table. The explicit
 * transaction lives in Impl and is joined by every statement and cursor made while it is open.
 */
#include "platform/db/SQLConnection.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/db/FbLibrary.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"

namespace veldorin::db {

using Firebird::FbException;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;

namespace {

// Passed both in the attachment's parameters and to every prepare.
constexpr unsigned kDialect = 3;
constexpr unsigned kWin1252 = 53;  // Firebird's id of the WIN1252 character set
constexpr unsigned kOctets = 1;

// A status object of the client library for the calls of one scope; the library allocates
// each one, so each is disposed again.
class Status final : public ThrowStatusWrapper {
 public:
  // Takes a fresh status from the master interface; ThrowStatusWrapper turns any failed call made
  // with it into an FbException carrying that status.
  explicit Status(FbLibrary& lib) : ThrowStatusWrapper(lib.Master()->getStatus()) {}
  // The status is disposed here, so copying is deleted to keep it from being disposed twice.
  ~Status() { status->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
};

// Only the exact text "1" turns embedded mode on; an unset variable or any other value keeps the
// remote form.
bool EmbeddedMode() {
  const char* v = std::getenv("VELDORIN_DB_EMBEDDED");
  return v && std::strcmp(v, "1") == 0;
}

// An unset or empty variable falls back, so a blank VELDORIN_DB_USER does not blank the stored
// user name.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// When a statement began and how long its transaction waits for a held row.
struct Espera {
  std::chrono::steady_clock::time_point inicio = std::chrono::steady_clock::now();
  // Seconds of lock wait the transaction was given; 0 when the caller passed none.
  int segundos = 0;
};

// Firebird's text of a failure and its gds codes. A conflict that came only when the whole wait
// had run out is the row still held (Firebird reports both alike): it is told as such.
EDatabaseError ToError(FbLibrary& lib, IStatus* status, const std::string& database, const Espera* espera = nullptr) {
  char buf[2048];
  lib.Util()->formatStatus(buf, sizeof buf, status);
  std::vector<intptr_t> codes;
  const intptr_t* v = status->getErrors();
  // The status vector is a run of clusters, each a kind followed by its argument; isc_arg_cstring
  // carries a length and a pointer, so it takes three entries and the other kinds take two. The
  // walk stops at isc_arg_end, or at once when there is no vector.
  for (size_t i = 0; v && v[i] != isc_arg_end;) {
    intptr_t kind = v[i];
    if (kind == isc_arg_gds) codes.push_back(v[i + 1]);
    i += kind == isc_arg_cstring ? 3 : 2;
  }
  auto tem = [&codes](intptr_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  // The lock manager counts the wait in whole seconds from its own tick: it may end up to a
  // second early.
  using std::chrono::milliseconds;
  // A conflict is taken as a run-out wait once the statement has lasted at least max(0.5 s,
  // segundos − 1 s). With segundos 15 that is 14 s; with 1 or 0 it is 0.5 s. A timeout code
  // already present is not added twice.
  if (espera && !tem(isc_lock_timeout) && (tem(isc_update_conflict) || tem(isc_deadlock)) &&
      std::chrono::steady_clock::now() - espera->inicio >= std::max(milliseconds(500), milliseconds(1000) * (espera->segundos - 1)))
    codes.push_back(isc_lock_timeout);
  // The clerk reads first what happened, then Firebird's own text.
  const bool ocupado = tem(isc_lock_timeout);
  // Only lock timeouts get this prefix; the message is then prefix, Firebird's text and the
  // database line.
  std::string texto = ocupado ? "Um registro está em uso em outra estação e não foi liberado a tempo; tente novamente "
                                "em instantes.\n"
                              : "";
  // The codes travel with the error so that IsConflict, IsLockTimeout and IsConnectionLost can
  // read them.
  return EDatabaseError(texto + buf + "\nBanco de dados: " + database, std::move(codes));
}

// The time fields stay zero; DecodeTime fills them in for a timestamp.
win::DateTime DecodeDate(FbLibrary& lib, ISC_DATE date) {
  unsigned y, m, d;
  lib.Util()->decodeDate(date, &y, &m, &d);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), 0, 0, 0, 0};
}

void DecodeTime(FbLibrary& lib, ISC_TIME time, win::DateTime& out) {
  unsigned h, n, s, frac;
  lib.Util()->decodeTime(time, &h, &n, &s, &frac);
  out.hour = static_cast<int>(h);
  out.minute = static_cast<int>(n);
  out.second = static_cast<int>(s);
  // Firebird counts time fractions in ten-thousandths of a second, so dividing by 10 gives
  // milliseconds: 12345 becomes 1234.
  out.millisecond = static_cast<int>(frac / 10);
}

// The text a parameter travels as; the server converts it to the column's type.
std::string ParamText(const Value& v) {
  if (v.IsDateTime()) {
    // Only the parts the value has, so that DATE and TIME columns take it too.
    win::DateTime d = v.AsDateTime();
    // The zero day of the DateTime type counts as no date, which is how a time-only value is held.
    bool has_date = !(d.year == 1899 && d.month == 12 && d.day == 30);
    bool has_time = d.hour || d.minute || d.second || d.millisecond;
    // A value at midnight goes as a date alone and one on the zero day as a time alone. A value at
    // midnight on the zero day therefore goes as "00:00:00.000".
    if (has_date && !has_time) return win::FormatDateTime("yyyy-mm-dd", d);
    if (!has_date) return win::FormatDateTime("hh:nn:ss.zzz", d);
    return win::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", d);
  }
  // Every other kind goes as its string form, converted from UTF-8.
  return win::Utf8ToCp1252(v.AsString());
}

}  // namespace

bool EDatabaseError::Has(intptr_t code) const {
  for (auto c : codes_)
    if (c == code) return true;
  return false;
}

// Either code counts: a violated unique or primary key constraint, or a duplicate in a unique
// index.
bool EDatabaseError::IsKeyViolation() const { return Has(isc_unique_key_violation) || Has(isc_no_dup); }

bool EDatabaseError::IsConnectionLost() const {
  for (intptr_t code : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_net_connect_err,
                        isc_net_connect_listen_err, isc_att_shutdown, isc_shutdown, isc_conn_lost,
                        isc_lost_db_connection, isc_bad_db_handle})
    if (Has(code)) return true;
  return false;
}

bool EDatabaseError::IsConflict() const {
  // A lock timeout is excluded even when conflict codes are present, because ToError adds the
  // timeout code to a conflict that came after the whole wait.
  return !IsLockTimeout() && (Has(isc_deadlock) || Has(isc_update_conflict) || Has(isc_lock_conflict));
}

bool EDatabaseError::IsLockTimeout() const { return Has(isc_lock_timeout); }

// The comparison ignores case; the first matching field wins, and -1 means none.
int SQLCursor::IndexOf(const std::string& name) const {
  const auto& fields = Fields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (win::SameText(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

const Value& SQLCursor::ByName(const std::string& name) const {
  int i = IndexOf(name);
  if (i < 0) throw EDatabaseError("Field '" + name + "' not found");
  return (*this)[static_cast<size_t>(i)];
}

// Holds the connection's live state; owner supplies Param, VendorLib and LockTimeout.
struct TSQLConnection::Impl {
  TSQLConnection& owner;
  // Null until the first Open; Close returns early while it is.
  FbLibrary* lib = nullptr;
  Firebird::IAttachment* attachment = nullptr;
  // Null outside an explicit transaction, so statements then start their own.
  Firebird::ITransaction* transaction = nullptr;  // the explicit one
  std::string database;
  // Declared digits of exact-number columns, by table and column.
  std::map<std::string, std::map<std::string, int>> precisions;

  explicit Impl(TSQLConnection& o) : owner(o) {}

  // The explicit transaction died with its attachment: until the owner rolls back, nothing may
  // run outside it (that would commit half of its work on its own).
  bool transaction_lost = false;

  // Built without an Espera, so a conflict here is never reported as a lock timeout.
  [[noreturn]] void Fail(const FbException& e) { throw ToError(*lib, e.getStatus(), database); }

  void Open();
  void Close() noexcept;
  // Runs `work` on the attachment. When the connection was lost (the server restarted, the
  // attachment was ended), the dead attachment is dropped and, outside an explicit transaction
  // and before any commit began, the work runs once more on a new one. `committing` tells that
  // the work's own commit had begun, when nobody knows whether it took effect.
  template <typename Work>
  auto Reattaching(Work work, const bool& committing);
  [[noreturn]] void ThrowTransactionLost() const;
  // Returns a new transaction that the caller owns and must commit or roll back.
  Firebird::ITransaction* Begin(bool read_only);

  // A message of the parameters, all as Windows-1252 texts.
  struct Input {
    // Stays null when there are no parameters; the destructor releases it otherwise.
    Firebird::IMessageMetadata* meta = nullptr;
    std::vector<unsigned char> buffer;
    ~Input() { if (meta) meta->release(); }
  };
  void BuildInput(ThrowStatusWrapper& st, const std::vector<Value>& params, Input& in);
};

// Reads the database name, picks the client library by VendorLib, splits host from path, builds
// the attachment parameters and attaches. Every failure leaves as EDatabaseError.
void TSQLConnection::Impl::Open() {
  database = owner.Param("Database");
  lib = &FbLibrary::For(owner.VendorLib);
  // "host:C:\path": the host is what stands before the first colon, unless the name starts
  // with a drive letter (a local name).
  std::string host, path = database;
  bool drive = database.size() >= 2 && std::isalpha(static_cast<unsigned char>(database[0])) &&
               database[1] == ':';
  size_t colon = database.find(':');
  if (!drive && colon != std::string::npos) {
    host = database.substr(0, colon);
    path = database.substr(colon + 1);
  }
  // ":C:\dados" has a colon but an empty host and is refused here. An empty name has no colon, so
  // the next check catches it.
  if (colon != std::string::npos && !drive && host.empty())
    throw EDatabaseError("O endereço do servidor não foi informado.\nBanco de dados: " + database);
  if (database.empty()) throw EDatabaseError("O nome do banco de dados não foi informado.");
  // In embedded mode only the mapped path is opened, with the host dropped; otherwise the name
  // goes to the library exactly as stored.
  std::string target = EmbeddedMode() ? win::MapPath(path).string() : database;

  Status st(*lib);
  Firebird::IXpbBuilder* dpb = nullptr;
  try {
    dpb = lib->Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    // The environment variables, when set and not empty, take the place of the stored user and
    // password.
    dpb->insertString(&st, isc_dpb_user_name,
                      EnvOr("VELDORIN_DB_USER", owner.Param("User_Name")).c_str());
    dpb->insertString(&st, isc_dpb_password,
                      EnvOr("VELDORIN_DB_PASSWORD", owner.Param("Password")).c_str());
    // The connection's character set is WIN1252, matching the Cp1252 conversions applied to SQL
    // text, parameters and results.
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
    dpb->insertInt(&st, isc_dpb_sql_dialect, kDialect);
    Firebird::IProvider* provider = lib->Master()->getDispatcher();
    try {
      // The provider is released on both the failing and the succeeding path.
      attachment = provider->attachDatabase(&st, target.c_str(), dpb->getBufferLength(&st),
                                            dpb->getBuffer(&st));
    } catch (...) {
      provider->release();
      throw;
    }
    provider->release();
    dpb->dispose();
  } catch (const FbException& e) {
    if (dpb) dpb->dispose();
    EDatabaseError error = ToError(*lib, e.getStatus(), database);
    // Only a connection loss gets the server-unreachable prefix; its codes are kept, so the error
    // still reports IsConnectionLost.
    if (!error.IsConnectionLost()) throw error;
    throw EDatabaseError(
        "Não foi possível conectar ao servidor de banco de dados. Verifique se o servidor está ligado e "
        "acessível pela rede.\n" + error.Message(), error.Codes());
  }
}

// Carries isc_conn_lost, so callers testing IsConnectionLost treat it as a lost connection.
void TSQLConnection::Impl::ThrowTransactionLost() const {
  throw EDatabaseError(
      "A conexão com o banco de dados foi perdida durante uma transação; o que ela gravava foi desfeito.\n"
      "Banco de dados: " + database,
      {isc_conn_lost});
}

template <typename Work>
auto TSQLConnection::Impl::Reattaching(Work work, const bool& committing) {
  // At most two runs: the first, and after a lost connection a second on a fresh attachment. A
  // loss on the second run ends the loop with an error.
  for (int attempt = 1;; ++attempt) {
    // Once a transaction has been lost, every call is refused here until Rollback or Close clears
    // the flag.
    if (transaction_lost) ThrowTransactionLost();
    // Open runs outside the try, so a failed reattach propagates at once and is not retried.
    if (!attachment) Open();
    // Read before the work runs, because the Close below clears the transaction.
    const bool in_transaction = transaction != nullptr;
    try {
      // The return type is deduced from work, so each caller's lambda must return a single type.
      return work();
    } catch (const EDatabaseError& e) {
      // Only EDatabaseError is caught, which is why every work converts FbException through Fail
      // or ToError first.
      if (!e.IsConnectionLost()) throw;
      Close();
      // Work done in the explicit transaction is gone with the attachment; rerunning only the last
      // statement would commit part of it on its own.
      if (in_transaction) {
        transaction_lost = true;
        ThrowTransactionLost();
      }
      // committing is read by reference and set by the work as it runs. Once a commit has begun, a
      // rerun might apply the statement twice.
      if (attempt >= 2 || committing)
        throw EDatabaseError("A conexão com o banco de dados foi perdida.\n" + e.Message(), e.Codes());
    }
  }
}

void TSQLConnection::Impl::Close() noexcept {
  // Clearing the flag here means callers that mark a lost transaction must do so after calling
  // Close.
  transaction_lost = false;
  if (!lib) return;
  Status st(*lib);
  if (transaction) {
    // A failed rollback or detach leaves the object behind, so it is released by hand.
    try { transaction->rollback(&st); } catch (const FbException&) { transaction->release(); }
    transaction = nullptr;
  }
  if (attachment) {
    try { attachment->detach(&st); } catch (const FbException&) { attachment->release(); }
    attachment = nullptr;
  }
}

Firebird::ITransaction* TSQLConnection::Impl::Begin(bool read_only) {
  // A LockTimeout below 1 is sent as 1 second. The value follows isc_tpb_lock_timeout as a length
  // of 4 and four bytes, lowest first: 15 becomes 15, 0, 0, 0.
  const auto espera = static_cast<uint32_t>(std::max(1, owner.LockTimeout));
  // Read committed with record versions reads the last committed version of a row. With wait and a
  // timeout, a statement that touches a held row waits up to that many seconds.
  const unsigned char tpb[] = {isc_tpb_version3,
                               static_cast<unsigned char>(read_only ? isc_tpb_read : isc_tpb_write),
                               isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
                               isc_tpb_lock_timeout, 4,
                               static_cast<unsigned char>(espera), static_cast<unsigned char>(espera >> 8),
                               static_cast<unsigned char>(espera >> 16), static_cast<unsigned char>(espera >> 24)};
  Status st(*lib);
  return attachment->startTransaction(&st, sizeof tpb, tpb);
}

void TSQLConnection::Impl::BuildInput(ThrowStatusWrapper& st, const std::vector<Value>& params,
                                      Input& in) {
  // With no parameters, meta stays null and the buffer empty; callers then pass a null buffer.
  if (params.empty()) return;
  std::vector<std::string> texts;
  // A null parameter gets an empty text; its null flag is set below.
  for (const auto& p : params) texts.push_back(p.IsNull() ? std::string() : ParamText(p));
  Firebird::IMetadataBuilder* builder =
      lib->Master()->getMetadataBuilder(&st, static_cast<unsigned>(params.size()));
  try {
    for (unsigned i = 0; i < params.size(); ++i) {
      // SQL_VARYING with the low bit set is a nullable varying text. Each slot is as long as its
      // own text, and an empty text still gets length 1.
      builder->setType(&st, i, SQL_VARYING + 1);
      builder->setLength(&st, i, static_cast<unsigned>(std::max<size_t>(texts[i].size(), 1)));
      builder->setCharSet(&st, i, kWin1252);
    }
    in.meta = builder->getMetadata(&st);
  } catch (...) {
    builder->release();
    throw;
  }
  builder->release();
  // The buffer is zeroed and sized from the metadata, which decides each slot's offset and
  // alignment.
  in.buffer.assign(in.meta->getMessageLength(&st), 0);
  for (unsigned i = 0; i < params.size(); ++i) {
    unsigned char* data = in.buffer.data() + in.meta->getOffset(&st, i);
    auto* null_flag = reinterpret_cast<short*>(in.buffer.data() + in.meta->getNullOffset(&st, i));
    *null_flag = params[i].IsNull() ? -1 : 0;
    // A varying slot is a two-byte length followed by the bytes: "abc" is written as length 3,
    // then a, b, c.
    auto len = static_cast<unsigned short>(texts[i].size());
    std::memcpy(data, &len, sizeof len);
    std::memcpy(data + sizeof len, texts[i].data(), texts[i].size());
  }
}

namespace {

// A query's rows over the statement's own output message.
class FbCursor final : public SQLCursor {
 public:
  // own_tra is the read-only transaction Query starts when there is no explicit one; the cursor
  // commits it when it dies. tra is whichever transaction the statement runs in.
  FbCursor(FbLibrary& lib, Firebird::IAttachment* att, Firebird::ITransaction* own_tra,
           Firebird::ITransaction* tra, std::string database, int espera)
      : lib_(lib), att_(att), own_tra_(own_tra), tra_(tra), database_(std::move(database)), espera_(espera) {}

  // Tears down in order: result set, statement, metadata, then the cursor's own transaction. A
  // failed close or commit releases the object instead.
  ~FbCursor() override {
    ThrowStatusWrapper& st = st_;
    if (rs_) { try { rs_->close(&st); } catch (const FbException&) { rs_->release(); } }
    if (stmt_) { try { stmt_->free(&st); } catch (const FbException&) { stmt_->release(); } }
    if (meta_) meta_->release();
    if (own_tra_) {
      try { own_tra_->commit(&st); } catch (const FbException&) { own_tra_->release(); }
    }
  }

  // Prepares the query, describes its columns, sizes the row buffer and opens the result set. The
  // lock wait is counted from here.
  void Start(const std::string& sql, Firebird::IMessageMetadata* in_meta, const unsigned char* in_buf) {
    ThrowStatusWrapper& st = st_;
    const Espera espera{.segundos = espera_};
    try {
      std::string text = win::Utf8ToCp1252(sql);
      stmt_ = att_->prepare(&st, tra_, 0, text.c_str(), kDialect,
                            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
      meta_ = stmt_->getOutputMetadata(&st);
      unsigned count = meta_->getCount(&st);
      for (unsigned i = 0; i < count; ++i) {
        FieldDef f;
        f.name = win::Cp1252ToUtf8(meta_->getAlias(&st, i));
        f.required = !meta_->isNullable(&st, i);
        // Clearing the low bit drops the nullable flag, leaving the bare type.
        unsigned type = meta_->getType(&st, i) & ~1u;
        int scale = meta_->getScale(&st, i);
        unsigned length = meta_->getLength(&st, i);
        switch (type) {
          // size is the byte length the metadata reports for the column.
          case SQL_TEXT: case SQL_VARYING: f.type = FieldType::String; f.size = static_cast<int>(length); break;
          // A non-zero scale makes an integer type an exact decimal.
          case SQL_SHORT: f.type = scale ? FieldType::BCD : FieldType::Smallint; break;
          case SQL_LONG: f.type = scale ? FieldType::BCD : FieldType::Integer; break;
          case SQL_INT64: f.type = scale ? FieldType::BCD : FieldType::Largeint; break;
          case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT: f.type = FieldType::Float; break;
          case SQL_TYPE_DATE: f.type = FieldType::Date; break;
          case SQL_TYPE_TIME: f.type = FieldType::Time; break;
          case SQL_TIMESTAMP: f.type = FieldType::DateTime; break;
          // Blob subtype 1 is text and becomes a Memo; any other subtype stays raw bytes.
          case SQL_BLOB: f.type = meta_->getSubType(&st, i) == 1 ? FieldType::Memo : FieldType::Blob; break;
          case SQL_BOOLEAN: f.type = FieldType::Boolean; break;
          default: f.type = FieldType::Unknown; break;
        }
        // Firebird's scale is negative, so −2 becomes 2 digits after the point.
        f.scale = -scale;
        // Only exact-number columns are recorded. A computed column reports an empty table or
        // column name, and Query skips it.
        if (f.type == FieldType::BCD)
          origins_.emplace_back(fields_.size(), win::Cp1252ToUtf8(meta_->getRelation(&st, i)),
                                win::Cp1252ToUtf8(meta_->getField(&st, i)));
        fields_.push_back(std::move(f));
      }
      // Allocated once; each fetch overwrites the same buffer.
      buffer_.assign(meta_->getMessageLength(&st), 0);
      values_.assign(count, Value());
      rs_ = stmt_->openCursor(&st, tra_, in_meta, const_cast<unsigned char*>(in_buf), meta_, 0);
    } catch (const FbException& e) {
      throw ToError(lib_, e.getStatus(), database_, &espera);
    }
  }

  const std::vector<FieldDef>& Fields() const override { return fields_; }
  // at() throws std::out_of_range for a column past the last one.
  const Value& operator[](size_t column) const override { return values_.at(column); }

  // The exact-number columns read straight from a table: position, table and column.
  struct Origin {
    size_t column;
    std::string relation, field;
  };
  const std::vector<Origin>& Origins() const { return origins_; }
  void SetPrecision(size_t column, int precision) { fields_.at(column).precision = precision; }

  bool Next() override {
    // Returns false without a result set.
    if (!rs_) return false;
    ThrowStatusWrapper& st = st_;
    const Espera espera{.segundos = espera_};  // a row fetched with lock may wait
    try {
      // At the end every value is reset to Null, so reading past the last row gives nulls.
      if (rs_->fetchNext(&st, buffer_.data()) != IStatus::RESULT_OK) {
        values_.assign(values_.size(), Value());
        return false;
      }
      // Every column, blobs included, is decoded on each fetch.
      for (unsigned i = 0; i < fields_.size(); ++i) values_[i] = Decode(st, i);
      return true;
    } catch (const FbException& e) {
      throw ToError(lib_, e.getStatus(), database_, &espera);
    }
  }

 private:
  Value Decode(ThrowStatusWrapper& st, unsigned i) {
    const unsigned char* null_flag = buffer_.data() + meta_->getNullOffset(&st, i);
    // A non-zero null flag means NULL.
    if (*reinterpret_cast<const short*>(null_flag)) return Value();
    const unsigned char* p = buffer_.data() + meta_->getOffset(&st, i);
    unsigned type = meta_->getType(&st, i) & ~1u;
    int scale = -meta_->getScale(&st, i);
    // A scaled integer becomes a Decimal: raw 12345 with 2 digits is 123.45.
    auto number = [&](int64_t v) { return scale ? Value(Decimal{v, scale}) : Value(v); };
    switch (type) {
      case SQL_TEXT: {
        // A fixed-length text keeps its padding spaces.
        std::string bytes(reinterpret_cast<const char*>(p), meta_->getLength(&st, i));
        return Value(win::Cp1252ToUtf8(bytes));
      }
      // The same layout as the parameters: a two-byte length, then that many bytes.
      case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, p, sizeof len);
        return Value(win::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p + 2), len)));
      }
      case SQL_SHORT: { int16_t v; std::memcpy(&v, p, sizeof v); return number(v); }
      case SQL_LONG: { int32_t v; std::memcpy(&v, p, sizeof v); return number(v); }
      case SQL_INT64: { int64_t v; std::memcpy(&v, p, sizeof v); return number(v); }
      case SQL_FLOAT: { float v; std::memcpy(&v, p, sizeof v); return Value(static_cast<double>(v)); }
      case SQL_DOUBLE: case SQL_D_FLOAT: { double v; std::memcpy(&v, p, sizeof v); return Value(v); }
      case SQL_TYPE_DATE: { ISC_DATE v; std::memcpy(&v, p, sizeof v); return Value(DecodeDate(lib_, v)); }
      case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, p, sizeof v);
        win::DateTime t;
        DecodeTime(lib_, v, t);
        return Value(t);
      }
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, p, sizeof v);
        win::DateTime t = DecodeDate(lib_, v.timestamp_date);
        DecodeTime(lib_, v.timestamp_time, t);
        return Value(t);
      }
      case SQL_BOOLEAN: return Value(*p != 0);
      case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        std::string bytes = ReadBlob(st, id);
        // A Memo is converted from Windows-1252; a binary blob keeps its bytes unchanged.
        return fields_[i].type == FieldType::Memo ? Value(win::Cp1252ToUtf8(bytes)) : Value(bytes);
      }
      default: return Value();
    }
  }

  // Reads the blob in 16 KiB segments and appends whatever each call returns, until it reports no
  // data.
  std::string ReadBlob(ThrowStatusWrapper& st, ISC_QUAD& id) {
    Firebird::IBlob* blob = att_->openBlob(&st, tra_, &id, 0, nullptr);
    std::string out;
    try {
      char buf[16384];
      for (;;) {
        unsigned got = 0;
        int r = blob->getSegment(&st, sizeof buf, buf, &got);
        if (r == IStatus::RESULT_NO_DATA) break;
        out.append(buf, got);
      }
      blob->close(&st);
    } catch (...) {
      blob->release();
      throw;
    }
    return out;
  }

  FbLibrary& lib_;
  // lib_ is declared first, so it is already set when this status is built from it.
  Status st_{lib_};  // one for the cursor's life: a fetch per row must not allocate one
  Firebird::IAttachment* att_;
  Firebird::ITransaction* own_tra_;
  Firebird::ITransaction* tra_;
  std::string database_;
  int espera_;
  Firebird::IStatement* stmt_ = nullptr;
  Firebird::IMessageMetadata* meta_ = nullptr;
  Firebird::IResultSet* rs_ = nullptr;
  std::vector<FieldDef> fields_;
  std::vector<Origin> origins_;
  std::vector<unsigned char> buffer_;
  std::vector<Value> values_;
};

}  // namespace

// Impl keeps a reference back to this object for its parameters and settings.
TSQLConnection::TSQLConnection() : impl_(std::make_unique<Impl>(*this)) {}
// Closing rolls back any open transaction and detaches.
TSQLConnection::~TSQLConnection() { impl_->Close(); }

// Lines without '=' are skipped. The first key that matches wins, and its value is everything
// after the first '='.
std::string TSQLConnection::Param(const std::string& key) const {
  for (const auto& line : Params) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && win::SameText(line.substr(0, eq), key)) return line.substr(eq + 1);
  }
  return {};
}

// A matched line keeps its own spelling of the key; only the value changes.
void TSQLConnection::SetParam(const std::string& key, const std::string& value) {
  for (auto& line : Params) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && win::SameText(line.substr(0, eq), key)) {
      line = line.substr(0, eq) + "=" + value;
      return;
    }
  }
  Params.push_back(key + "=" + value);
}

// False after a lost connection until the next statement reattaches.
bool TSQLConnection::Connected() const { return impl_->attachment != nullptr; }

void TSQLConnection::Open() {
  if (!Connected()) impl_->Open();
}

void TSQLConnection::Close() { impl_->Close(); }

// A lost transaction still counts, so StartTransaction refuses and the owner knows to roll back.
bool TSQLConnection::InTransaction() const { return impl_->transaction != nullptr || impl_->transaction_lost; }

void TSQLConnection::StartTransaction() {
  if (InTransaction()) throw EDatabaseError("Uma transação já está ativa.\nBanco de dados: " + impl_->database);
  Impl& im = *impl_;
  // No commit is part of this work, so a lost attachment found at start is retried.
  const bool committing = false;
  // Begin runs through Reattaching while transaction is still null, so a dead attachment found at
  // start is reopened.
  im.transaction = im.Reattaching(
      [&im] {
        try {
          return im.Begin(false);
        } catch (const FbException& e) {
          // Fail converts the failure so that Reattaching can recognise a lost connection.
          im.Fail(e);
        }
      },
      committing);
}

void TSQLConnection::Commit() {
  Impl& im = *impl_;
  // A commit of a lost transaction fails, leaving the owner to roll back.
  if (im.transaction_lost) im.ThrowTransactionLost();  // still "open": the caller rolls back
  // Commit without a transaction does nothing.
  if (!im.transaction) return;
  Status st(*im.lib);
  try {
    // Commit is not passed through Reattaching: a commit that may have taken effect is never
    // rerun.
    im.transaction->commit(&st);
    // Cleared only on success, so a failed commit leaves the transaction for Rollback.
    im.transaction = nullptr;
  } catch (const FbException& e) {
    EDatabaseError error = ToError(*im.lib, e.getStatus(), im.database);
    if (error.IsConnectionLost()) {
      im.Close();
      // Set after Close, because Close clears the flag.
      im.transaction_lost = true;
    }
    throw error;  // still open: the caller rolls back
  }
}

void TSQLConnection::Rollback() {
  Impl& im = *impl_;
  // exchange clears the flag and ends here; the server undid that work when the attachment died.
  if (std::exchange(im.transaction_lost, false)) return;  // the server undid it with the attachment
  if (!im.transaction) return;
  Status st(*im.lib);
  Firebird::ITransaction* tra = im.transaction;
  // Cleared before the rollback, so a failed rollback still leaves no transaction behind.
  im.transaction = nullptr;
  try {
    tra->rollback(&st);
  } catch (const FbException& e) {
    tra->release();
    EDatabaseError error = ToError(*im.lib, e.getStatus(), im.database);
    // Any other failure is thrown with the transaction already gone.
    if (!error.IsConnectionLost()) throw error;
    im.Close();  // a lost connection has undone the work: nothing is left to roll back
  }
}

int64_t TSQLConnection::ExecuteDirect(const std::string& sql, const std::vector<Value>& params) {
  Impl& im = *impl_;
  // Shared by reference with Reattaching, which reads it after a failure.
  bool committing = false;
  return im.Reattaching(
      [&]() -> int64_t {
        // Reset on every run, so the retry starts counting as not committing.
        committing = false;
        Status st(*im.lib);
        Firebird::ITransaction* own = nullptr;
        Firebird::IStatement* stmt = nullptr;
        // The wait is counted from before the prepare, so the whole statement counts toward it.
        const Espera espera{.segundos = im.owner.LockTimeout};
        try {
          Impl::Input in;
          im.BuildInput(st, params, in);
          // Without an explicit transaction each statement gets its own write transaction and
          // commits it.
          if (!im.transaction) own = im.Begin(false);
          Firebird::ITransaction* tra = im.transaction ? im.transaction : own;
          std::string text = win::Utf8ToCp1252(sql);
          stmt = im.attachment->prepare(&st, tra, 0, text.c_str(), kDialect, 0);
          stmt->execute(&st, tra, in.meta, in.buffer.empty() ? nullptr : in.buffer.data(), nullptr, nullptr);
          auto affected = static_cast<int64_t>(stmt->getAffectedRecords(&st));
          stmt->free(&st);
          stmt = nullptr;
          // Set just before the commit: a connection lost during the commit is not rerun, since
          // the statement may have taken effect.
          committing = own != nullptr;
          if (own) own->commit(&st);
          return affected;
        } catch (const FbException& e) {
          // The error is built from e's status before cleanup; a separate status keeps cleanup
          // failures from replacing it.
          EDatabaseError error = ToError(*im.lib, e.getStatus(), im.database, &espera);
          Status quiet(*im.lib);
          if (stmt) stmt->release();
          // A failed rollback releases the object by hand.
          if (own) { try { own->rollback(&quiet); } catch (const FbException&) { own->release(); } }
          throw error;
        }
      },
      committing);
}

std::unique_ptr<SQLCursor> TSQLConnection::Query(const std::string& sql, const std::vector<Value>& params) {
  Impl& im = *impl_;
  // A query commits nothing of its own, so a lost connection gets the one retry.
  const bool committing = false;
  auto cursor = im.Reattaching(
      [&]() -> std::unique_ptr<FbCursor> {
        Status st(*im.lib);
        Impl::Input in;
        Firebird::ITransaction* own = nullptr;
        try {
          im.BuildInput(st, params, in);
          // A read-only transaction of its own, handed to the cursor, which commits it when
          // destroyed.
          if (!im.transaction) own = im.Begin(true);
        } catch (const FbException& e) {
          im.Fail(e);
        }
        // If Start throws, the unique_ptr destroys the cursor, which commits its own transaction.
        // Start's errors are already EDatabaseError, so Reattaching sees connection losses.
        auto c = std::make_unique<FbCursor>(*im.lib, im.attachment, own, im.transaction ? im.transaction : own,
                                            im.database, im.owner.LockTimeout);
        c->Start(sql, in.meta, in.buffer.empty() ? nullptr : in.buffer.data());
        return c;
      },
      committing);
  // Filled after Reattaching and outside its retry. Each table not yet cached runs one schema
  // query through Query.
  for (const auto& origin : cursor->Origins()) {
    if (origin.relation.empty() || origin.field.empty()) continue;
    cursor->SetPrecision(origin.column, Precision(origin.relation, origin.field));
  }
  return cursor;
}

// Reads a table's column precisions once and caches them for later lookups.
int TSQLConnection::Precision(const std::string& relation, const std::string& field) {
  // The message metadata carries a number's storage, not its declared digits: those come from
  // the schema, read once per table and connection.
  auto it = impl_->precisions.find(relation);
  if (it == impl_->precisions.end()) {
    std::map<std::string, int> columns;
    auto cursor = Query(
        "select trim(r.RDB$FIELD_NAME), f.RDB$FIELD_PRECISION from RDB$RELATION_FIELDS r join RDB$FIELDS f "
        "on f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE where r.RDB$RELATION_NAME = ?",
        {Value(relation)});
    while (cursor->Next()) columns[(*cursor)[0].AsString()] = static_cast<int>((*cursor)[1].AsInteger());
    it = impl_->precisions.emplace(relation, std::move(columns)).first;
  }
  auto column = it->second.find(field);
  // A column the schema query did not return gives 0.
  return column == it->second.end() ? 0 : column->second;
}

}  // namespace veldorin::db
