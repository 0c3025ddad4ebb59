#pragma once
// The operators of the language over Values, with fast paths for the common types.

#include <cmath>

#include "platform/script/value.h"

namespace script::detail {

Value addSlow(const Value& a, const Value& b);
Value subSlow(const Value& a, const Value& b);
Value mulSlow(const Value& a, const Value& b);
Value opDiv(const Value& a, const Value& b);
Value intDivSlow(const Value& a, const Value& b);
Value modSlow(const Value& a, const Value& b);
Value opPow(const Value& a, const Value& b);
Value opNeg(const Value& a);
Value opConcat(const Value& a, const Value& b);
Value opNot(const Value& a);
Value opAnd(const Value& a, const Value& b);
Value opOr(const Value& a, const Value& b);
Value opXor(const Value& a, const Value& b);
Value opEqv(const Value& a, const Value& b);
Value opImp(const Value& a, const Value& b);
Value opIs(const Value& a, const Value& b);
// Comparison: -1, 0 or 1; 2 when either side is Null. textCompare ignores ASCII case.
int compareValues(const Value& a, const Value& b, bool textCompare = false);
Value compareSlow(const Value& a, const Value& b, int op);

// Comparison operators, as the op argument of opCompare.
enum CompareOp { kEq, kNe, kLt, kGt, kLe, kGe };

inline bool smallInt(const Value& v) { return v.type() == Type::Integer || v.type() == Type::Long; }
// Reads everything but Integer as a Long, so call it only once smallInt has accepted v.
inline std::int64_t intOf(const Value& v) { return v.type() == Type::Integer ? v.integer() : v.longValue(); }
// The narrowest of Integer/Long/Double for an integer result of two operands of these types.
inline Value intResult(std::int64_t r, bool bothInteger) {
    // Two Integers 32767 and 1 add up to the Long 32768, while 1 + 1 stays a Long when either
    // operand was one.
    if (bothInteger && r >= INT16_MIN && r <= INT16_MAX) return Value(static_cast<std::int16_t>(r));
    if (r >= INT32_MIN && r <= INT32_MAX) return Value(static_cast<std::int32_t>(r));
    // Products beyond 2^53 may be rounded here, as a Double can't hold each of them exactly.
    return Value(static_cast<double>(r));
}

// The operand types of the fast paths, as bits: both Integer or Long gives integer
// arithmetic; any mix of Integer, Long and Double gives Double arithmetic.
inline unsigned typeBits(const Value& a, const Value& b) {
    return (1u << static_cast<unsigned>(a.type())) | (1u << static_cast<unsigned>(b.type()));
}
inline constexpr unsigned kIntBits = (1u << static_cast<unsigned>(Type::Integer)) |
                                     (1u << static_cast<unsigned>(Type::Long));
inline constexpr unsigned kNumberBits = kIntBits | (1u << static_cast<unsigned>(Type::Double));
inline bool bothInt(unsigned bits) { return (bits & ~kIntBits) == 0; }
inline bool bothNumber(unsigned bits) { return (bits & ~kNumberBits) == 0; }
// An Integer, Long or Double as a double.
inline double numberOf(const Value& v) {
    switch (v.type()) {
    case Type::Double: return v.dbl();
    case Type::Long: return v.longValue();
    default: return v.integer();
    }
}

inline Value opAdd(const Value& a, const Value& b) {
    unsigned bits = typeBits(a, b);
    if (bothInt(bits)) return intResult(intOf(a) + intOf(b), a.type() == Type::Integer && b.type() == Type::Integer);
    if (bothNumber(bits)) {
        double r = numberOf(a) + numberOf(b);
        if (!std::isinf(r)) [[likely]]
            return Value(r);  // the slow path raises Overflow
    }
    return addSlow(a, b);
}
inline Value opSub(const Value& a, const Value& b) {
    unsigned bits = typeBits(a, b);
    if (bothInt(bits)) return intResult(intOf(a) - intOf(b), a.type() == Type::Integer && b.type() == Type::Integer);
    if (bothNumber(bits)) {
        double r = numberOf(a) - numberOf(b);
        if (!std::isinf(r)) [[likely]]
            return Value(r);
    }
    return subSlow(a, b);
}
inline Value opMul(const Value& a, const Value& b) {
    unsigned bits = typeBits(a, b);
    if (bothInt(bits)) return intResult(intOf(a) * intOf(b), a.type() == Type::Integer && b.type() == Type::Integer);
    if (bothNumber(bits)) {
        double r = numberOf(a) * numberOf(b);
        if (!std::isinf(r)) [[likely]]
            return Value(r);
    }
    return mulSlow(a, b);
}
// Division always gives a Double; a zero divisor and an infinite quotient take the slow path,
// which raises.
inline Value opDivide(const Value& a, const Value& b) {
    if (bothNumber(typeBits(a, b))) {
        double d = numberOf(b);
        if (d != 0) {
            double r = numberOf(a) / d;
            if (!std::isinf(r)) [[likely]]
                return Value(r);
        }
    }
    return opDiv(a, b);
}
inline Value opMod(const Value& a, const Value& b) {
    if (smallInt(a) && smallInt(b) && intOf(b) != 0)
        return intResult(intOf(a) % intOf(b), a.type() == Type::Integer && b.type() == Type::Integer);
    return modSlow(a, b);
}
inline Value opIntDiv(const Value& a, const Value& b) {
    if (smallInt(a) && smallInt(b) && intOf(b) != 0 && intOf(b) != -1)
        return intResult(intOf(a) / intOf(b), a.type() == Type::Integer && b.type() == Type::Integer);
    return intDivSlow(a, b);
}
inline Value opCompare(const Value& a, const Value& b, int op) {
    if (smallInt(a) && smallInt(b)) {
        std::int64_t x = intOf(a), y = intOf(b);
        switch (op) {
        case kEq: return Value(x == y);
        case kNe: return Value(x != y);
        case kLt: return Value(x < y);
        case kGt: return Value(x > y);
        case kLe: return Value(x <= y);
        default: return Value(x >= y);
        }
    }
    return compareSlow(a, b, op);
}

}  // namespace script::detail
