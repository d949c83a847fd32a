/*
 * Hashes data piece by piece and judges, from the answer headers, whether new bytes may continue a
 * partial file. An answer becomes a PartialRecord through record(); canResume() tests such a
 * record, and continues() compares a later answer with it. checkLength() and checkSha256() then
 * judge the finished result. The checks that return text give an empty string for success and the
 * reason otherwise. Sha256 has one implementation per platform behind the same State, and in both
 * a failed setup leaves a null handle that the methods test before use.
 */
#include "core/network/download/transfer_check.h"

#include "core/network/download/retry_policy.h"

// The hash runs beside a transfer of up to a gigabyte, so it must keep up with the disk: the
// system's own SHA-256 (CNG on Windows, OpenSSL elsewhere) uses the processor's SHA
// instructions, where Qt 6.4's portable one reaches a few tens of MB/s.
#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
// Loaded at the first download, with libcurl.
#include "core/network/download/system_libraries.h"
#endif

namespace download {

#ifdef _WIN32
// Owns both handles: the hash goes before the algorithm it was made from.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        dropHash();
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    void dropHash() {
        if (hash)
            BCryptDestroyHash(hash);
        // Cleared so that a handle already destroyed is not used or destroyed again when reset()
        // cannot make a new one.
        hash = nullptr;
    }
};

// The result is not checked here: on failure the handles stay null, and unavailable() reports it.
Sha256::Sha256() : _state(std::make_unique<State>()) {
    BCryptOpenAlgorithmProvider(&_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    reset();
}

QString Sha256::unavailable() const {
    return _state->hash ? QString() : QStringLiteral("the system's SHA-256 (CNG) cannot be opened");
}

Sha256::~Sha256() = default;

// A finished CNG hash made without the reusable flag takes no more data, so starting again means a
// new hash object from the same algorithm handle.
void Sha256::reset() {
    _state->dropHash();
    if (_state->algorithm)
        BCryptCreateHash(_state->algorithm, &_state->hash, nullptr, 0, nullptr, 0, 0);
}

void Sha256::add(const char* data, qint64 size) {
    if (_state->hash)
        BCryptHashData(_state->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)),
                       static_cast<ULONG>(size), 0);
}

QString Sha256::hex() {
    unsigned char digest[32] = {};
    // Without a hash object nothing can match an expected digest: an empty answer fails the check.
    const bool ok = _state->hash && BCryptFinishHash(_state->hash, digest, sizeof digest, 0) >= 0;
    // Done before the result is looked at, so the next digest starts afresh even when this one
    // failed.
    reset();
    if (!ok)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString Sha256::hexSoFar() {
    BCRYPT_HASH_HANDLE copy = nullptr;
    // Finishing ends a hash object, so the digest so far is taken from a duplicate and the
    // original can still be added to.
    if (!_state->hash || BCryptDuplicateHash(_state->hash, &copy, nullptr, 0, 0) < 0)
        return {};
    unsigned char digest[32] = {};
    const bool ok = BCryptFinishHash(copy, digest, sizeof digest, 0) >= 0;
    BCryptDestroyHash(copy);
    if (!ok)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}
#else
// The order of the members matters, as they are initialised from top to bottom: cryptoLibrary
// writes its reason into `missing`, and `context` is made through `crypto`.
struct Sha256::State {
    QString missing;
    const CryptoLibrary* crypto = cryptoLibrary(&missing);
    EVP_MD_CTX* context = crypto ? crypto->md_ctx_new() : nullptr;
    ~State() {
        if (context)
            crypto->md_ctx_free(context);
    }
};

Sha256::Sha256() : _state(std::make_unique<State>()) {
    reset();
}

Sha256::~Sha256() = default;

QString Sha256::unavailable() const {
    if (_state->context)
        return {};
    return _state->missing.isEmpty() ? QStringLiteral("libcrypto cannot make a SHA-256 context")
                                     : _state->missing;
}

// Initialising the same context again discards what was added, so one context serves for the
// object's whole life.
void Sha256::reset() {
    if (_state->context)
        _state->crypto->digest_init(_state->context, _state->crypto->sha256(), nullptr);
}

void Sha256::add(const char* data, qint64 size) {
    if (_state->context)
        _state->crypto->digest_update(_state->context, data, static_cast<size_t>(size));
}

QString Sha256::hex() {
    // Without the library nothing can match an expected digest: an empty answer fails the check.
    if (!_state->context)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool ok = _state->crypto->digest_final(_state->context, digest, &size) == 1;
    reset();
    if (!ok)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex());
}

QString Sha256::hexSoFar() {
    if (!_state->context)
        return {};
    // The final call closes a context to further data, so it is made on a copy, which is freed
    // whether or not the digest succeeded.
    EVP_MD_CTX* copy = _state->crypto->md_ctx_new();
    if (!copy)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool ok = _state->crypto->md_ctx_copy(copy, _state->context) == 1 &&
                    _state->crypto->digest_final(copy, digest, &size) == 1;
    _state->crypto->md_ctx_free(copy);
    if (!ok)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex());
}
#endif

bool AnswerHeaders::isEncoded() const {
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    return !encoding.isEmpty() && encoding != "identity";
}

// An encoded answer's length counts encoded bytes and says nothing about the file's own size. For
// a 206, Content-Length covers just the part sent: "bytes 100-199/200" carries 100 bytes of a file
// of 200.
qint64 AnswerHeaders::wholeLength() const {
    if (isEncoded())
        return -1;
    if (status == 206) {
        const std::optional<Range> parsed = range();
        return parsed ? parsed->total : -1;
    }
    return contentLength;
}

namespace {
// Digits only, no sign, no blanks, within qint64.
std::optional<qint64> byteCount(QByteArrayView text) {
    // Eighteen digits at most stay below 10^18, which qint64 holds, so the sum below cannot
    // overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}
} // namespace

std::optional<AnswerHeaders::Range> AnswerHeaders::range() const {
    const QByteArray text = contentRange.trimmed();
    if (!text.toLower().startsWith("bytes "))
        return std::nullopt;
    // A view into `text`, which must therefore outlive it. "bytes 100-199/200" leaves
    // "100-199/200", with the dash at 3 and the slash at 7.
    const QByteArrayView rangeText = QByteArrayView(text).sliced(6).trimmed();
    const qsizetype dash = rangeText.indexOf('-');
    const qsizetype slash = rangeText.indexOf('/');
    if (dash <= 0 || slash <= dash + 1)
        return std::nullopt;
    const std::optional<qint64> first = byteCount(rangeText.first(dash));
    const std::optional<qint64> last = byteCount(rangeText.sliced(dash + 1, slash - dash - 1));
    const QByteArrayView totalText = rangeText.sliced(slash + 1);
    const std::optional<qint64> total = totalText == "*" ? std::optional<qint64>(-1) : byteCount(totalText);
    // Positions count from zero and `last` is inclusive, so "0-199/200" is the whole file and
    // "0-200/200" is refused. An unknown total, -1, skips the upper bound.
    if (!first || !last || !total || *first > *last || (*total >= 0 && *last >= *total))
        return std::nullopt;
    return Range{*first, *last, *total};
}

qint64 AnswerHeaders::rangeStart() const {
    const std::optional<Range> parsed = range();
    return parsed ? parsed->first : -1;
}

// For an encoded answer both the length and the validators are left unset, since its bytes cannot
// be matched to positions in the file.
PartialRecord AnswerHeaders::record(const QString& url) const {
    PartialRecord result;
    result.url = url;
    result.length = wholeLength();
    if (isEncoded())
        return result;
    // A weak tag may not be used in If-Range.
    if (!etag.startsWith("W/"))
        result.etag = etag.trimmed();
    // If-Range takes a date as a date: anything else there would be compared as a tag by some
    // servers and never by others, so it is not kept.
    if (parseHttpDate(lastModified))
        result.lastModified = lastModified.trimmed();
    return result;
}

// A recorded length of 200 allows 199 held bytes but not 200, as nothing would be left to ask for;
// an unknown length sets no upper limit.
bool TransferCheck::canResume(const std::optional<PartialRecord>& record, const QString& url, qint64 held) {
    return record && held > 0 && record->url == url && !record->validator().isEmpty() &&
           (record->length < 0 || held < record->length);
}

// The checks run in order and the first that fails gives the reason. The start must equal `held`
// exactly, or the joined file would have a gap or an overlap.
QString TransferCheck::continues(const AnswerHeaders& answer, const PartialRecord& record, qint64 held) {
    if (answer.isEncoded())
        return QStringLiteral("the rest came encoded");
    const std::optional<AnswerHeaders::Range> range = answer.range();
    if (!range)
        return QStringLiteral("the rest came with an unusable Content-Range (") +
               QString::fromLatin1(answer.contentRange.left(80)) + QStringLiteral(")");
    if (range->first != held)
        return QStringLiteral("the rest starts at ") + QString::number(range->first) +
               QStringLiteral(", not at ") + QString::number(held);
    // Once a length is recorded, a total of "*" is refused too, because -1 does not equal it.
    if (record.length >= 0 && answer.wholeLength() != record.length)
        return QStringLiteral("the file is now ") + QString::number(answer.wholeLength()) +
               QStringLiteral(" bytes, not ") + QString::number(record.length);
    // Compared only when both sides have a tag; an answer without one is not refused for that.
    if (!record.etag.isEmpty() && !answer.etag.isEmpty() && answer.etag.trimmed() != record.etag)
        return QStringLiteral("the file changed (ETag ") + QString::fromLatin1(answer.etag) +
               QStringLiteral(")");
    return {};
}

// Too many bytes fail as well as too few.
QString TransferCheck::checkLength(qint64 received, qint64 length) {
    if (length < 0 || received == length)
        return {};
    return QString::number(received) + QStringLiteral(" of ") + QString::number(length) +
           QStringLiteral(" bytes");
}

// Both sides are lower case, the expected digest from the constructor and the actual one from
// toHex(), so a plain comparison is enough. An empty `actualHex`, which hex() gives on failure,
// does not match an expected digest.
QString TransferCheck::checkSha256(const QString& actualHex) const {
    if (_expected.isEmpty() || actualHex == _expected)
        return {};
    return QStringLiteral("SHA-256 mismatch: expected ") + _expected + QStringLiteral(", got ") + actualHex;
}

} // namespace download
