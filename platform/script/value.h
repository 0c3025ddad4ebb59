#pragma once
// The script engine's variant: Empty, Null, Boolean, Integer, Long, Double, Date, String,
// Object and array values, with the language's coercions.
//
// A Value is 16 bytes: a tag and either a scalar or a pointer to a reference-counted box.
// Strings are UTF-8; their lengths and positions in scripts count UTF-16 code units.
// Arrays are values: copying a Value that holds an array shares it until one copy changes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace script {

class Dispatch;
using ObjectRef = std::shared_ptr<Dispatch>;
class Array;

class Value;
namespace detail {
std::string& mutableString(Value& v);
void appendString(Value& v, std::string_view tail);
struct Box;
// Deletes an array's box without recursion, however deep arrays nest in it.
void destroyArrayBox(Box* box) noexcept;
}  // namespace detail

// The variant types, in the order of their variant type numbers where one exists.
enum class Type : std::uint8_t { Empty, Null, Boolean, Integer, Long, Double, Date, String, Object, Array };

namespace detail {
// The reference-counted heap part of strings, objects and arrays. Counts are not atomic:
// an engine and its values belong to one thread.
struct Box {
    explicit Box(Type type) : type(type) {}
    virtual ~Box() = default;
    long refs = 1;
    Type type;
};
}  // namespace detail

class Value {
public:
    Value() noexcept : type_(Type::Empty) { u_.bits = 0; }
    Value(bool b) noexcept : type_(Type::Boolean) { u_.bits = b; }
    Value(std::int16_t i) noexcept : type_(Type::Integer) { u_.bits = static_cast<std::uint16_t>(i); }
    Value(std::int32_t l) noexcept : type_(Type::Long) { u_.bits = static_cast<std::uint32_t>(l); }
    Value(double d) noexcept : type_(Type::Double) { u_.d = d; }
    // Host integers of other widths take the smallest of Integer, Long and Double.
    Value(long n) : Value(number(n)) {}
    Value(long long n) : Value(number(n)) {}
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(ObjectRef object);  // a null pointer is Nothing
    Value(Array array);

    Value(const Value& other) noexcept : type_(other.type_), u_(other.u_) { retain(); }
    Value(Value&& other) noexcept : type_(other.type_), u_(other.u_) { other.type_ = Type::Empty; }
    Value& operator=(const Value& other) noexcept {
        if (this != &other) {
            other.retain();
            if (type_ >= Type::String) release();
            type_ = other.type_;
            u_ = other.u_;
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            if (type_ >= Type::String) release();
            type_ = other.type_;
            u_ = other.u_;
            other.type_ = Type::Empty;
        }
        return *this;
    }
    ~Value() {
        if (type_ >= Type::String) release();
    }

    // Assigns v where this value holds no box (no string, object or array): the interpreter's
    // hottest stores, without the release a general assignment checks for.
    [[gnu::always_inline]] void assignScalar(const Value& v) noexcept {
        if (type_ >= Type::String) [[unlikely]] {
            *this = v;
            return;
        }
        type_ = v.type_;
        u_ = v.u_;
        retain();
    }

    static Value null() {
        Value v;
        v.type_ = Type::Null;
        return v;
    }
    static Value date(double serial) {
        Value v(serial);
        v.type_ = Type::Date;
        return v;
    }  // days since 1899-12-30
    static Value nothing() { return Value(ObjectRef()); }
    // The smallest of Integer, Long or Double that holds n.
    static Value number(long long n);

    Type type() const { return type_; }
    bool isEmpty() const { return type_ == Type::Empty; }
    bool isNull() const { return type_ == Type::Null; }
    bool isObject() const { return type_ == Type::Object; }
    bool isArray() const { return type_ == Type::Array; }
    bool isString() const { return type_ == Type::String; }
    bool isNumeric() const;  // Boolean, Integer, Long, Double, Date or Empty

    // The raw parts; valid only for the matching type.
    bool boolean() const { return u_.b; }
    std::int16_t integer() const { return u_.i; }
    std::int32_t longValue() const { return u_.l; }
    double dbl() const { return u_.d; }
    const std::string& str() const;   // String only
    const ObjectRef& object() const;  // Object only (null for Nothing)
    const Array& array() const;       // Array only
    Array& mutableArray();            // Array only; unshares the array first

    // Conversions with the language's rules; they raise ScriptError 13 (Type mismatch),
    // 6 (Overflow), 94 (Invalid use of Null) or 424 (Object required).
    std::string toString() const;    // CStr
    double toDouble() const;         // CDbl
    std::int32_t toLong() const;     // CLng (rounds half to even)
    std::int16_t toInteger() const;  // CInt
    bool toBool() const;             // CBool

    // The variant type number (VarType) and TypeName.
    int varType() const;
    std::string typeName() const;

private:
    void retain() const noexcept {
        if (type_ >= Type::String) ++u_.box->refs;
    }
    void release() noexcept {
        if (--u_.box->refs == 0) {
            if (type_ == Type::Array) detail::destroyArrayBox(u_.box);
            else delete u_.box;
        }
        type_ = Type::Empty;
    }
    friend struct detail::Box;
    friend std::string& detail::mutableString(Value& v);
    friend void detail::appendString(Value& v, std::string_view tail);
    Type type_;
    // Scalars are stored through bits, all eight bytes at once: a later copy of the whole
    // union then reads what one store wrote (a narrower store would stall that load).
    union {
        std::uint64_t bits;
        bool b;
        std::int16_t i;
        std::int32_t l;
        double d;
        detail::Box* box;
    } u_;
};

// A zero-based array of one or more dimensions; elements of the first dimension are adjacent.
class Array {
public:
    Array() = default;                         // a dynamic array not yet dimensioned: UBound raises 9
    explicit Array(std::vector<Value> items);  // one dimension, 0 to size - 1
    explicit Array(const std::vector<std::int32_t>& upperBounds);
    // Copies and bounds count the slots against the running script's memory (error 7).
    Array(const Array& other);
    Array(Array&& other) noexcept;
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept;
    ~Array();

    int dimensions() const { return static_cast<int>(upper_.size()); }
    std::int32_t upperBound(int dimension) const { return upper_[dimension]; }  // from 0
    std::size_t size() const { return items_.size(); }
    const std::vector<Value>& items() const { return items_; }
    std::vector<Value>& items() { return items_; }
    // The flat index of a subscript list, or -1 when a subscript is out of range.
    long flatIndex(const std::int32_t* subscripts, std::size_t count) const;
    // ReDim: new bounds; with preserve, only the last dimension may change and items stay.
    void redim(const std::vector<std::int32_t>& upperBounds, bool preserve);

private:
    void charge(std::size_t items);  // counts that many slots in place of what was counted
    std::vector<std::int32_t> upper_;
    std::vector<Value> items_;
    std::size_t charged_ = 0;  // bytes counted for the slots
};

}  // namespace script
