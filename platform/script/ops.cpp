// The operators: arithmetic, concatenation, logic and comparison with the language's coercions.

#include "platform/script/detail/ops.h"

#include <cmath>

#include "platform/script/detail/budget.h"
#include "platform/script/detail/convert.h"
#include "platform/script/dispatch.h"
#include "platform/script/engine.h"

namespace script::detail {

namespace {

// Implements the operators on Values. Arithmetic turns its operands into Nums with toNum, and the
// greater of the two kinds decides between 64-bit integer and double work, so these enumerators
// must stay in this order. An object stands for its default member's value, and a Null operand
// gives Null unless the operator can settle the answer without it. Ordering goes through
// compareValues, which the interpreter's For and Select statements also use.
enum Kind { kInt16, kInt32, kDouble, kDate };

// i counts for the two integer kinds and d for Double and Date; real() picks the one that holds
// the value.
struct Num {
    Kind kind;
    std::int64_t i;
    double d;
    double real() const { return kind <= kInt32 ? static_cast<double>(i) : d; }
};

Value objectDefault(const Value& v) {
    const ObjectRef& o = v.object();
    if (!o) raise(RuntimeError::ObjectNotSet);
    int id = o->memberId("");
    if (id < 0) raise(RuntimeError::NoSuchMember);
    Value r = o->invoke(id, Invoke::Get, {});
    // Since the result is not an object, the recursion in toNum and compareValues goes one level
    // deep at most.
    if (r.isObject()) raise(RuntimeError::TypeMismatch);
    return r;
}

// The number a value stands for in arithmetic; false for Null.
bool toNum(const Value& v, Num& n) {
    switch (v.type()) {
    case Type::Empty: n = {kInt16, 0, 0}; return true;
    case Type::Null: return false;
    case Type::Boolean: n = {kInt16, v.boolean() ? -1 : 0, 0}; return true;
    case Type::Integer: n = {kInt16, v.integer(), 0}; return true;
    case Type::Long: n = {kInt32, v.longValue(), 0}; return true;
    case Type::Double: n = {kDouble, 0, v.dbl()}; return true;
    case Type::Date: n = {kDate, 0, v.dbl()}; return true;
    case Type::String: {
        double d;
        if (!parseNumber(v.str(), d)) raise(RuntimeError::TypeMismatch);
        if (std::isinf(d)) raise(RuntimeError::Overflow);
        n = {kDouble, 0, d};
        return true;
    }
    case Type::Object: return toNum(objectDefault(v), n);
    case Type::Array: raise(RuntimeError::TypeMismatch);
    }
    raise(RuntimeError::TypeMismatch);
}

Value fromDouble(double d, bool date) {
    if (date) return Value::date(d);
    return Value(d);
}

// a op b for +, - and *: integers stay integers while they fit.
template <typename IntOp, typename RealOp>
Value arith(const Value& a, const Value& b, IntOp iop, RealOp rop, bool keepDate) {
    Num x, y;
    bool hasX = toNum(a, x), hasY = toNum(b, y);
    if (!hasX || !hasY) return Value::null();
    Kind k = std::max(x.kind, y.kind);
    // The operands have at most 32 bits, so a sum or product fits in 64 before intResult picks its
    // type. The flag says that both were 16-bit: 200 * 200 is 40000, too large for an Integer.
    if (k <= kInt32) return intResult(iop(x.i, y.i), x.kind == kInt16 && y.kind == kInt16);
    // A Date plus a number is a Date, but Date minus Date is a plain count of days. Multiplication
    // passes keepDate as false and gives a Double.
    bool date = keepDate && k == kDate && !(x.kind == kDate && y.kind == kDate);
    double r = rop(x.real(), y.real());
    // Infinity made from finite operands, as in 1E308 * 10, raises; an operand that was already
    // infinite does not.
    if (std::isinf(r) && std::isfinite(x.real()) && std::isfinite(y.real())) raise(RuntimeError::Overflow);
    return fromDouble(r, date);
}

std::int32_t toLongForIntOps(const Value& v) {
    return v.toLong();  // rounds half to even; Overflow beyond 32 bits
}

// Tells whether a result may stay an Integer. Strings do not count, so "6" And 3 gives 2 as a
// Long.
bool integerLike(const Value& v) {
    Type t = v.type();
    return t == Type::Empty || t == Type::Boolean || t == Type::Integer;
}

Value resolveObject(const Value& v) { return v.isObject() ? objectDefault(v) : v; }

}  // namespace

Value addSlow(const Value& a0, const Value& b0) {
    Value a = resolveObject(a0), b = resolveObject(b0);
    if (a.isNull() || b.isNull()) return Value::null();
    if (a.isString() && (b.isString() || b.isEmpty())) return opConcat(a, b);
    if (b.isString() && a.isEmpty()) return b;
    return arith(
        a, b, [](std::int64_t x, std::int64_t y) { return x + y; }, [](double x, double y) { return x + y; }, true);
}

Value subSlow(const Value& a, const Value& b) {
    return arith(
        a, b, [](std::int64_t x, std::int64_t y) { return x - y; }, [](double x, double y) { return x - y; }, true);
}

Value mulSlow(const Value& a, const Value& b) {
    return arith(
        a, b, [](std::int64_t x, std::int64_t y) { return x * y; }, [](double x, double y) { return x * y; }, false);
}

Value opDiv(const Value& a, const Value& b) {
    Num x, y;
    bool hasX = toNum(a, x), hasY = toNum(b, y);
    if (!hasX || !hasY) return Value::null();
    double d = y.real();
    // 0 / 0 has no value at all: the language calls it an overflow, not a division by zero.
    if (d == 0) raise(x.real() == 0 ? RuntimeError::Overflow : RuntimeError::DivisionByZero);
    double r = x.real() / d;
    if (std::isinf(r)) raise(RuntimeError::Overflow);
    return Value(r);
}

Value intDivSlow(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value::null();
    std::int64_t x = toLongForIntOps(a), y = toLongForIntOps(b);
    if (y == 0) raise(RuntimeError::DivisionByZero);
    if (x / y > INT32_MAX) raise(RuntimeError::Overflow);  // the smallest Long divided by -1
    return intResult(x / y, integerLike(a) && integerLike(b));
}

Value modSlow(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value::null();
    std::int64_t x = toLongForIntOps(a), y = toLongForIntOps(b);
    if (y == 0) raise(RuntimeError::DivisionByZero);
    // The sign follows the left operand: -7 Mod 3 is -1. Operands are rounded first, so 10 Mod 2.6
    // is 10 Mod 3, which is 1.
    return intResult(x % y, integerLike(a) && integerLike(b));
}

Value opPow(const Value& a, const Value& b) {
    Num x, y;
    bool hasX = toNum(a, x), hasY = toNum(b, y);
    if (!hasX || !hasY) return Value::null();
    double base = x.real(), e = y.real();
    // Tested ahead of pow, which would give infinity here and be reported as Overflow.
    if (base == 0 && e < 0) raise(RuntimeError::InvalidCall);
    double r = std::pow(base, e);
    // A negative base with a fractional exponent, such as (-8) ^ 0.5, has no real result.
    if (std::isnan(r)) raise(RuntimeError::InvalidCall);
    if (std::isinf(r)) raise(RuntimeError::Overflow);
    return Value(r);
}

Value opNeg(const Value& a) {
    Num x;
    if (!toNum(a, x)) return Value::null();
    switch (x.kind) {
    // Negating -32768 gives 32768, which does not fit in 16 bits; i holds it and intResult picks
    // the type.
    case kInt16: return intResult(-x.i, true);
    case kInt32: return intResult(-x.i, false);
    case kDate: return Value::date(-x.d);
    default: return Value(-x.d);
    }
}

Value opConcat(const Value& a, const Value& b) {
    if (a.isNull() && b.isNull()) return Value::null();
    // Refused before the two are joined, so that no oversized string is ever made.
    if (a.isString() && b.isString()) checkStringBytes(a.str().size() + b.str().size());
    std::string s = a.isNull() ? std::string() : a.toString();
    if (!b.isNull()) {
        if (b.isString()) appendText(s, b.str());
        else appendText(s, b.toString());
    }
    return Value(std::move(s));
}

namespace {

// Bitwise and Boolean operators: Booleans give Booleans, else Integer or Long bit patterns.
template <typename Op>
Value logical(const Value& a0, const Value& b0, Op op) {
    Value a = resolveObject(a0), b = resolveObject(b0);
    // Booleans enter as -1 and 0 so that bitwise operators act as logic: True Eqv False is ~(-1 ^
    // 0), which is 0. With 1 for True it would be -2, and count as true.
    if (a.type() == Type::Boolean && b.type() == Type::Boolean)
        return Value(op(a.boolean() ? -1 : 0, b.boolean() ? -1 : 0) != 0);
    // The operands are sign-extended, so narrowing the result below loses nothing. 5 And True is 5
    // & -1, the Integer 5.
    std::int64_t r = op(a.toLong(), b.toLong());
    bool narrow = integerLike(a) && integerLike(b);
    if (narrow) return Value(static_cast<std::int16_t>(r));
    return Value(static_cast<std::int32_t>(r));
}

bool isFalse(const Value& v) { return !v.isNull() && !v.toBool(); }
bool isTrue(const Value& v) { return !v.isNull() && v.toBool(); }

}  // namespace

Value opNot(const Value& a0) {
    Value a = resolveObject(a0);
    if (a.isNull()) return Value::null();
    if (a.type() == Type::Boolean) return Value(!a.boolean());
    // Not 5 is -6. Wider operands are rounded to a Long first, so Not 2.5 is Not 2, which is -3.
    if (integerLike(a)) return Value(static_cast<std::int16_t>(~static_cast<std::int16_t>(a.toLong())));
    return Value(static_cast<std::int32_t>(~a.toLong()));
}

Value opAnd(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) {
        // One false operand settles And whatever the other is: False And Null is False, but True
        // And Null is Null.
        if (isFalse(a) || isFalse(b)) return Value(false);
        return Value::null();
    }
    return logical(a, b, [](std::int64_t x, std::int64_t y) { return x & y; });
}

Value opOr(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) {
        // The mirror of And: True Or Null is True, and False Or Null is Null.
        if (isTrue(a) || isTrue(b)) return Value(true);
        return Value::null();
    }
    return logical(a, b, [](std::int64_t x, std::int64_t y) { return x | y; });
}

Value opXor(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value::null();
    return logical(a, b, [](std::int64_t x, std::int64_t y) { return x ^ y; });
}

Value opEqv(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value::null();
    return logical(a, b, [](std::int64_t x, std::int64_t y) { return ~(x ^ y); });
}

Value opImp(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) {
        // A false left side or a true right side makes an implication true by itself, so the Null
        // does not matter; True Imp Null stays Null.
        if (isFalse(a) || isTrue(b)) return Value(true);
        return Value::null();
    }
    return logical(a, b, [](std::int64_t x, std::int64_t y) { return ~x | y; });
}

Value opIs(const Value& a, const Value& b) {
    if (!a.isObject() || !b.isObject()) raise(RuntimeError::ObjectRequired);
    // An empty reference has a null identity, so Nothing Is Nothing is True. Otherwise the
    // objects' own identity() decides what counts as the same.
    const void* x = a.object() ? a.object()->identity() : nullptr;
    const void* y = b.object() ? b.object()->identity() : nullptr;
    return Value(x == y);
}

// Gives -1, 0 or 1 for the order, and 2 when an operand is Null. As 2 is positive, callers must
// rule it out before they rely on the sign.
int compareValues(const Value& a0, const Value& b0, bool textCompare) {
    if (a0.isNull() || b0.isNull()) return 2;
    if (a0.isObject() || b0.isObject()) return compareValues(resolveObject(a0), resolveObject(b0), textCompare);
    if (a0.isArray() || b0.isArray()) raise(RuntimeError::TypeMismatch);
    const Value& a = a0;
    const Value& b = b0;
    auto cmpStrings = [&](const std::string& x, const std::string& y) {
        if (textCompare) {
            std::size_t n = std::min(x.size(), y.size());
            for (std::size_t i = 0; i < n; ++i) {
                // Folds ASCII letters only. The bytes are compared as unsigned, so those above 127
                // sort after ASCII, as they do in std::string::compare.
                char cx = lowerAscii(x[i]), cy = lowerAscii(y[i]);
                if (cx != cy) return static_cast<unsigned char>(cx) < static_cast<unsigned char>(cy) ? -1 : 1;
            }
            return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
        }
        int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    if (a.isString() && b.isString()) return cmpStrings(a.str(), b.str());
    // Against a string, Empty acts as the empty string and not as 0.
    if (a.isString() && b.isEmpty()) return cmpStrings(a.str(), std::string());
    if (b.isString() && a.isEmpty()) return cmpStrings(std::string(), b.str());
    if (a.isString() || b.isString()) {
        // A number against a string: numerically when the string is a number, else the
        // number is the smaller.
        const Value& s = a.isString() ? a : b;
        double d;
        // "abc" ranks above 5, whichever side it is on; "10" against 9 compares as 10 with 9, not
        // character by character.
        if (!parseNumber(s.str(), d)) return a.isString() ? 1 : -1;
        double x = a.isString() ? d : a.toDouble();
        double y = b.isString() ? d : b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (smallInt(a) && smallInt(b)) {
        std::int64_t x = intOf(a), y = intOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

Value compareSlow(const Value& a, const Value& b, int op) {
    int c = compareValues(a, b);
    // With a Null neither = nor <> holds; both give Null, which the interpreter's truth() counts
    // as False.
    if (c == 2) return Value::null();
    switch (op) {
    case kEq: return Value(c == 0);
    case kNe: return Value(c != 0);
    case kLt: return Value(c < 0);
    case kGt: return Value(c > 0);
    case kLe: return Value(c <= 0);
    default: return Value(c >= 0);
    }
}

}  // namespace script::detail
