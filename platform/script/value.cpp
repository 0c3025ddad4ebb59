// Value storage, conversions and arrays.

#include "platform/script/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

#include "platform/script/dispatch.h"
#include "platform/script/engine.h"
#include "platform/script/detail/budget.h"
#include "platform/script/detail/convert.h"

namespace script {

namespace detail {

namespace {

// One thread's count and the bounds of the engine running on it (null when none runs).
// Initial-exec: the count is touched by every string made, and this library is never
// loaded late.
struct Budget {
    // Borrowed from the active LimitScope, not owned, so the Limits object must outlive that
    // scope.
    const Limits* limits = nullptr;
    std::size_t held = 0;
};
[[gnu::tls_model("initial-exec")]] thread_local Budget budget;

// What a string box counts: its bytes and the box around them.
std::size_t stringCharge(const std::string& s) { return s.size() + sizeof(Box) + sizeof(std::string); }

}  // namespace

// Bounds a single string. The running total is chargeBytes' concern, and with no limits set any
// length passes.
void checkStringBytes(std::size_t bytes) {
    if (budget.limits && bytes > budget.limits->maxStringBytes) raise(RuntimeError::OutOfMemory);
}

// Raises before touching the count, so a refused charge needs no refund. Bytes are counted even
// when no limits are set, so values already alive on the thread use up part of the budget of an
// engine that starts later.
void chargeBytes(std::size_t bytes) {
    Budget& b = budget;
    // The first test makes the subtraction in the second one sound: bytes is at most maxValueBytes
    // there, so it cannot wrap below zero. Adding held and bytes instead could overflow. With a
    // maximum of 100 and 70 held, a charge of 30 passes and 31 raises.
    if (b.limits && (bytes > b.limits->maxValueBytes || b.held > b.limits->maxValueBytes - bytes))
        raise(RuntimeError::OutOfMemory);
    b.held += bytes;
}

void refundBytes(std::size_t bytes) noexcept {
    // A value made on one thread and dropped on another must not wrap the count.
    Budget& b = budget;
    b.held = bytes < b.held ? b.held - bytes : 0;
}

std::size_t heldBytes() noexcept { return budget.held; }
const Limits* runningLimits() noexcept { return budget.limits; }

// Saves the limits in force so that scopes can nest: an inner scope replaces them and its
// destructor puts the outer ones back. The held count is not reset, so both scopes draw on the
// same total for the thread.
LimitScope::LimitScope(const Limits* limits) : outer_(budget.limits) { budget.limits = limits; }
LimitScope::~LimitScope() { budget.limits = outer_; }

struct StringBox final : Box {
    // charged is worked out from the member s, after the parameter has been moved into it, so s
    // must stay declared before charged. If chargeBytes raises, the destructor does not run and
    // nothing is refunded, which is right because nothing was counted.
    explicit StringBox(std::string text) : Box(Type::String), s(std::move(text)), charged(stringCharge(s)) {
        chargeBytes(charged);
    }
    ~StringBox() override { refundBytes(charged); }
    std::string s;
    // The amount last charged for this box, which the destructor gives back. Code that changes the
    // length of s has to bring this in step, as appendString does.
    std::size_t charged;
};
struct ObjectBox final : Box {
    explicit ObjectBox(ObjectRef o) : Box(Type::Object), o(std::move(o)) {}
    // From a small cache of the thread's free boxes: scripts that call host objects make and
    // drop one for nearly every call's result, among the host's own allocations of that size.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    ObjectRef o;
};

namespace {

struct FreeBox {
    FreeBox* next;
};
// The thread's cache of free object boxes. Trivial, so that reaching it costs no check of
// its construction; the reaper below empties it when the thread ends, after which boxes go
// straight back to the heap.
struct BoxCache {
    FreeBox* head = nullptr;
    unsigned count = 0;
    bool reaperSet = false;
    bool gone = false;
};
[[gnu::tls_model("initial-exec")]] thread_local BoxCache boxCache;
constexpr unsigned kCachedBoxes = 256;

// A box in the cache is poisoned for AddressSanitizer, so that a use after its release shows
// as it would on the heap.
#ifdef __SANITIZE_ADDRESS__
void hideBox(void* b) { ASAN_POISON_MEMORY_REGION(b, sizeof(ObjectBox)); }
void showBox(void* b) { ASAN_UNPOISON_MEMORY_REGION(b, sizeof(ObjectBox)); }
#else
void hideBox(void*) {}
void showBox(void*) {}
#endif

struct BoxCacheReaper {
    ~BoxCacheReaper() {
        BoxCache& c = boxCache;
        while (FreeBox* b = c.head) {
            showBox(b);
            c.head = b->next;
            ::operator delete(static_cast<void*>(b));
        }
        c.count = 0;
        c.gone = true;
    }
};

}  // namespace

void* ObjectBox::operator new(std::size_t size) {
    BoxCache& c = boxCache;
    if (FreeBox* b = c.head) [[likely]] {
        showBox(b);
        c.head = b->next;
        --c.count;
        return b;
    }
    return ::operator new(size);
}

void ObjectBox::operator delete(void* p) noexcept {
    BoxCache& c = boxCache;
    if (c.count >= kCachedBoxes || c.gone) [[unlikely]] {
        ::operator delete(p);
        return;
    }
    if (!c.reaperSet) [[unlikely]] {
        thread_local BoxCacheReaper reaper;
        (void)reaper;
        c.reaperSet = true;
    }
    auto* b = static_cast<FreeBox*>(p);
    b->next = c.head;
    c.head = b;
    ++c.count;
    hideBox(b);
}

struct ArrayBox final : Box {
    explicit ArrayBox(Array a) : Box(Type::Array), a(std::move(a)) {}
    Array a;
    ArrayBox* nextDead = nullptr;  // in the thread's list of arrays waiting to be deleted
};

namespace {
// Arrays whose count fell to zero while another array was being deleted: deleted after
// it, by the outermost deletion, so that a deep nesting never deepens the stack.
struct DeadArrays {
    ArrayBox* head = nullptr;
    bool draining = false;
};
[[gnu::tls_model("initial-exec")]] thread_local DeadArrays deadArrays;
}  // namespace

void destroyArrayBox(Box* box) noexcept {
    auto* dead = static_cast<ArrayBox*>(box);
    DeadArrays& d = deadArrays;
    if (d.draining) {
        dead->nextDead = d.head;
        d.head = dead;
        return;
    }
    d.draining = true;
    delete dead;
    while (ArrayBox* next = d.head) {
        d.head = next->nextDead;
        delete next;
    }
    d.draining = false;
}

}  // namespace detail

using detail::ArrayBox;
using detail::ObjectBox;
using detail::StringBox;

Value::Value(std::string s) : type_(Type::String) {
    // Tested before the box is made, so an overlong string raises before anything is charged.
    detail::checkStringBytes(s.size());
    u_.box = new StringBox(std::move(s));
}
Value::Value(std::string_view s) : Value(std::string(s)) {}
Value::Value(const char* s) : Value(std::string(s)) {}
Value::Value(ObjectRef object) : type_(Type::Object) { u_.box = new ObjectBox(std::move(object)); }
Value::Value(Array array) : type_(Type::Array) { u_.box = new ArrayBox(std::move(array)); }

// Picks the narrowest type that holds n: 40000 becomes a Long and 3000000000 a Double. Beyond 2^53
// a double can no longer hold every whole number, so large values may be rounded.
Value Value::number(long long n) {
    if (n >= INT16_MIN && n <= INT16_MAX) return Value(static_cast<std::int16_t>(n));
    if (n >= INT32_MIN && n <= INT32_MAX) return Value(static_cast<std::int32_t>(n));
    return Value(static_cast<double>(n));
}

bool Value::isNumeric() const {
    switch (type_) {
    case Type::Empty:
    case Type::Boolean:
    case Type::Integer:
    case Type::Long:
    case Type::Double:
    case Type::Date: return true;
    default: return false;
    }
}

// This accessor and the two below cast without checking, so the caller must have tested the type
// first.
const std::string& Value::str() const { return static_cast<StringBox*>(u_.box)->s; }
const ObjectRef& Value::object() const { return static_cast<ObjectBox*>(u_.box)->o; }
const Array& Value::array() const { return static_cast<ArrayBox*>(u_.box)->a; }

// Copy on write: a box shared with other values is duplicated before the caller may change it, so
// the change shows only in this value. The type must already be Array.
Array& Value::mutableArray() {
    auto* box = static_cast<ArrayBox*>(u_.box);
    if (box->refs > 1) {
        // Copying charges the budget and can raise. Doing it before the old count is lowered
        // leaves the value and the shared box intact in that case.
        auto* copy = new ArrayBox(box->a);
        --box->refs;
        u_.box = copy;
        box = copy;
    }
    return box->a;
}

// Unshares the string as mutableArray does for arrays. A caller that changes the length through
// the reference must also adjust the box's charged amount.
std::string& detail::mutableString(Value& v) {
    auto* box = static_cast<StringBox*>(v.u_.box);
    if (box->refs > 1) {
        auto* copy = new StringBox(box->s);
        --box->refs;
        v.u_.box = copy;
        box = copy;
    }
    return box->s;
}

void detail::appendString(Value& v, std::string_view tail) {
    std::size_t size = v.str().size() + tail.size();
    checkStringBytes(size);
    // Counted before it grows, so that a refused append leaves the value as it was.
    std::string& s = mutableString(v);
    auto* box = static_cast<StringBox*>(v.u_.box);
    std::size_t charge = size + sizeof(Box) + sizeof(std::string);
    chargeBytes(charge - box->charged);
    box->charged = charge;
    appendText(s, tail);
}

namespace {

// The value of an object's default member, or error 13 when it has none.
Value defaultValue(const ObjectRef& object) {
    if (!object) raise(RuntimeError::ObjectNotSet);
    int id = object->memberId("");
    if (id < 0) raise(RuntimeError::TypeMismatch);
    Value v = object->invoke(id, Invoke::Get, {});
    if (v.isObject()) raise(RuntimeError::TypeMismatch);
    return v;
}

}  // namespace

std::string detail::formatDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Also catches negative zero, which printf would write as "-0".
    if (d == 0) return "0";
    char buf[64];
    // Fifteen significant digits hide binary rounding noise, so the sum of 0.1 and 0.2 prints as
    // 0.3.
    std::snprintf(buf, sizeof buf, "%.15G", d);
    std::string s = buf;
    // The language writes exponents without leading zeros beyond two digits: 1E+20, 1E-05.
    auto e = s.find('E');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        char sign = s[e + 1];
        std::string digits = s.substr(e + 2);
        while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
        s = mant + "E" + sign + digits;
    }
    return s;
}

bool detail::parseNumber(std::string_view text, double& out) {
    std::size_t i = 0, n = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < n && space(text[i])) ++i;
    while (n > i && space(text[n - 1])) --n;
    if (i == n) return false;
    std::string_view t = text.substr(i, n - i);
    if (t.size() > 2 && t[0] == '&' && (t[1] == 'h' || t[1] == 'H' || t[1] == 'o' || t[1] == 'O')) {
        int base = (t[1] == 'h' || t[1] == 'H') ? 16 : 8;
        std::uint32_t v = 0;
        const char* end = t.data() + t.size();
        if (auto [last, error] = std::from_chars(t.data() + 2, end, v, base); error != std::errc() || last != end)
            return false;
        // Hex text is a 32-bit pattern: &HFFFFFFFF is -1.
        out = v <= 0x7FFFFFFF ? static_cast<double>(v) : static_cast<double>(static_cast<std::int32_t>(v));
        return true;
    }
    std::size_t k = 0;
    std::string buf;
    if (t[k] == '+' || t[k] == '-') buf += t[k++];
    bool digits = false;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') {
        buf += t[k++];
        digits = true;
    }
    if (k < t.size() && t[k] == '.') {
        buf += t[k++];
        while (k < t.size() && t[k] >= '0' && t[k] <= '9') {
            buf += t[k++];
            digits = true;
        }
    }
    if (!digits) return false;
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
        buf += 'e';
        ++k;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) buf += t[k++];
        bool expDigits = false;
        while (k < t.size() && t[k] >= '0' && t[k] <= '9') {
            buf += t[k++];
            expDigits = true;
        }
        if (!expDigits) return false;
    }
    if (k != t.size()) return false;
    out = std::strtod(buf.c_str(), nullptr);
    return true;
}

double detail::roundHalfEven(double d) {
    double r = std::nearbyint(d);  // the default rounding mode rounds halves to even
    return r;
}

std::string Value::toString() const {
    switch (type_) {
    case Type::Empty: return {};
    case Type::Null: raise(RuntimeError::InvalidUseOfNull);
    case Type::Boolean: return u_.b ? "True" : "False";
    case Type::Integer: return std::to_string(u_.i);
    case Type::Long: return std::to_string(u_.l);
    case Type::Double: return detail::formatDouble(u_.d);
    case Type::Date: return detail::formatDate(u_.d);
    case Type::String: return str();
    case Type::Object: return defaultValue(object()).toString();
    case Type::Array: raise(RuntimeError::TypeMismatch);
    }
    raise(RuntimeError::TypeMismatch);
}

double Value::toDouble() const {
    switch (type_) {
    case Type::Empty: return 0;
    case Type::Null: raise(RuntimeError::InvalidUseOfNull);
    case Type::Boolean: return u_.b ? -1 : 0;
    case Type::Integer: return u_.i;
    case Type::Long: return u_.l;
    case Type::Double:
    case Type::Date: return u_.d;
    case Type::String: {
        double d;
        if (!detail::parseNumber(str(), d)) raise(RuntimeError::TypeMismatch);
        if (std::isinf(d)) raise(RuntimeError::Overflow);  // "1e99999" is past every Double
        return d;
    }
    case Type::Object: return defaultValue(object()).toDouble();
    case Type::Array: raise(RuntimeError::TypeMismatch);
    }
    raise(RuntimeError::TypeMismatch);
}

std::int32_t Value::toLong() const {
    switch (type_) {
    case Type::Empty: return 0;
    case Type::Boolean: return u_.b ? -1 : 0;
    case Type::Integer: return u_.i;
    case Type::Long: return u_.l;
    default: break;
    }
    double d = detail::roundHalfEven(toDouble());
    // Tested after rounding, so 2147483647.4 still fits and 2147483647.5 does not. Written as a
    // negated range so that NaN, which fails every comparison, raises too.
    if (!(d >= INT32_MIN && d <= INT32_MAX)) raise(RuntimeError::Overflow);
    return static_cast<std::int32_t>(d);
}

std::int16_t Value::toInteger() const {
    std::int32_t l;
    // These types may hold fractions, so they are rounded once and checked against the 16-bit
    // range: 32766.5 gives 32766, while 32767.5 rounds to 32768 and overflows.
    if (type_ == Type::Double || type_ == Type::Date || type_ == Type::String || type_ == Type::Object) {
        double d = detail::roundHalfEven(toDouble());
        if (!(d >= INT16_MIN && d <= INT16_MAX)) raise(RuntimeError::Overflow);
        return static_cast<std::int16_t>(d);
    }
    l = toLong();
    if (l < INT16_MIN || l > INT16_MAX) raise(RuntimeError::Overflow);
    return static_cast<std::int16_t>(l);
}

bool Value::toBool() const {
    switch (type_) {
    case Type::Empty: return false;
    case Type::Null: raise(RuntimeError::InvalidUseOfNull);
    case Type::Boolean: return u_.b;
    case Type::Integer: return u_.i != 0;
    case Type::Long: return u_.l != 0;
    case Type::Double:
    case Type::Date: return u_.d != 0;
    case Type::String: {
        const std::string& s = str();
        if (detail::equalsNoCase(s, "true")) return true;
        if (detail::equalsNoCase(s, "false")) return false;
        double d;
        if (!detail::parseNumber(s, d)) raise(RuntimeError::TypeMismatch);
        return d != 0;
    }
    case Type::Object: return defaultValue(object()).toBool();
    case Type::Array: raise(RuntimeError::TypeMismatch);
    }
    raise(RuntimeError::TypeMismatch);
}

// The numbers are spelled out, so reordering the enumerators of Type does not change what is
// returned.
int Value::varType() const {
    switch (type_) {
    case Type::Empty: return 0;
    case Type::Null: return 1;
    case Type::Integer: return 2;
    case Type::Long: return 3;
    case Type::Double: return 5;
    case Type::Date: return 7;
    case Type::String: return 8;
    case Type::Object: return 9;
    case Type::Boolean: return 11;
    case Type::Array: return 8204;
    }
    return 0;
}

std::string Value::typeName() const {
    switch (type_) {
    case Type::Empty: return "Empty";
    case Type::Null: return "Null";
    case Type::Integer: return "Integer";
    case Type::Long: return "Long";
    case Type::Double: return "Double";
    case Type::Date: return "Date";
    case Type::String: return "String";
    // A null reference has a name here, whereas converting it to a string or number raises
    // ObjectNotSet.
    case Type::Object: return object() ? object()->typeName() : "Nothing";
    case Type::Boolean: return "Boolean";
    case Type::Array: return "Variant()";
    }
    return "Empty";
}

// Makes one dimension counted from 0: three items give an upper bound of 2, and no items give -1,
// which leaves no valid subscript.
Array::Array(std::vector<Value> items) : upper_{static_cast<std::int32_t>(items.size()) - 1}, items_(std::move(items)) {
    charge(items_.size());
}

Array::Array(const Array& other) : upper_(other.upper_) {
    // Charged before the items are copied, so a copy over the limit is refused before its storage
    // is allocated.
    charge(other.items_.size());
    items_ = other.items_;
}

Array::Array(Array&& other) noexcept
    : upper_(std::move(other.upper_)), items_(std::move(other.items_)), charged_(other.charged_) {
    // The charge moves along with the items. Left in place, it would be refunded twice, once by
    // each destructor.
    other.charged_ = 0;
}

Array& Array::operator=(const Array& other) {
    if (this != &other) {
        // The copy is built first, so if it is refused this array keeps its old content.
        Array copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Array& Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        detail::refundBytes(charged_);
        upper_ = std::move(other.upper_);
        items_ = std::move(other.items_);
        charged_ = other.charged_;
        other.charged_ = 0;
    }
    return *this;
}

Array::~Array() { detail::refundBytes(charged_); }

// Moves the charge to the given item count by paying or refunding only the difference. This covers
// the Value slots alone, since string boxes count their own bytes. If chargeBytes raises, charged_
// keeps the old amount.
void Array::charge(std::size_t items) {
    std::size_t bytes = items * sizeof(Value);
    if (bytes > charged_) detail::chargeBytes(bytes - charged_);
    else detail::refundBytes(charged_ - bytes);
    charged_ = bytes;
}

Array::Array(const std::vector<std::int32_t>& upperBounds) { redim(upperBounds, false); }

long Array::flatIndex(const std::int32_t* subscripts, std::size_t count) const {
    // An unsized dynamic array (Dim a()) has no bounds and no items: a() indexes nothing.
    if (count != upper_.size() || items_.empty()) return -1;
    long index = 0, stride = 1;
    for (std::size_t k = 0; k < count; ++k) {
        if (subscripts[k] < 0 || subscripts[k] > upper_[k]) return -1;
        index += subscripts[k] * stride;
        stride *= upper_[k] + 1;
    }
    return index;
}

void Array::redim(const std::vector<std::int32_t>& upperBounds, bool preserve) {
    constexpr long long kMaxItems = 1ll << 26;  // far beyond any script's need; guards memory
    long long total = 1;
    for (auto u : upperBounds) {
        // An upper bound of -1 is allowed and means a dimension without items, which makes the
        // total 0.
        if (u < -1) raise(RuntimeError::SubscriptOutOfRange);
        total *= static_cast<long long>(u) + 1;
        // Checked inside the loop, so total is at most 2^26 before each multiplication by at most
        // 2^31 and cannot overflow.
        if (total > kMaxItems) raise(RuntimeError::OutOfMemory);
    }
    // An array that has no bounds yet has nothing to keep and is set up afresh below.
    if (preserve && !upper_.empty()) {
        if (upperBounds.size() != upper_.size()) raise(RuntimeError::SubscriptOutOfRange);
        // Only the last bound may change, because the others set the strides in flatIndex. Going
        // from (2, 3) to (2, 5) keeps every item at its index, but (4, 3) would turn the stride of
        // 3 into 5.
        for (std::size_t k = 0; k + 1 < upper_.size(); ++k)
            if (upperBounds[k] != upper_[k]) raise(RuntimeError::SubscriptOutOfRange);
        charge(static_cast<std::size_t>(total));
        // The last dimension is the slowest, so keeping items is a resize.
        items_.resize(static_cast<std::size_t>(total));
        upper_ = upperBounds;
        return;
    }
    // Comes before the bounds and items change, so a refused size leaves the old array whole.
    charge(static_cast<std::size_t>(total));
    upper_ = upperBounds;
    items_.assign(static_cast<std::size_t>(total), Value());
}

void chargeHostMemory(std::size_t bytes) { detail::chargeBytes(bytes); }
void refundHostMemory(std::size_t bytes) noexcept { detail::refundBytes(bytes); }

std::vector<Value> Dispatch::items() { raise(RuntimeError::NotACollection); }

// Both bounds are inclusive; pass the same number twice to demand an exact count.
void checkArgCount(std::span<Value> args, std::size_t min, std::size_t max) {
    if (args.size() < min || args.size() > max) raise(RuntimeError::WrongArguments);
}

}  // namespace script
