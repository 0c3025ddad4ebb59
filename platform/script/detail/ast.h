#pragma once
// The compiled form of scripts: a tree of expressions and statements whose names are
// resolved to variable slots, procedures and built-ins, executed by eval and exec.

#include <deque>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/script/detail/ops.h"
#include "platform/script/dispatch.h"
#include "platform/script/engine.h"
#include "platform/script/value.h"

namespace script::detail {

struct Proc;
struct State;

// How a statement ends: normally or by one of the Exit statements.
enum class Flow : std::uint8_t { Normal, ExitFor, ExitDo, ExitProc };

// One running procedure (or a chunk's module-level code).
struct Frame {
    State* state;
    Value** slots;  // each local: its own storage, or the caller's variable for ByRef
    bool resumeNext = false;
};

// An Integer or Long result computed without a Value, small enough to come back in two
// registers. state: 0 no such result (evaluate normally), 1 a Long, 2 an Integer.
struct SmallInt {
    std::int64_t v;
    std::int64_t state;
    bool ok() const { return state != 0; }
    bool integer() const { return state == 2; }
};
inline constexpr SmallInt kNoSmall{0, 0};

struct Expr {
    virtual ~Expr() = default;
    virtual Value eval(Frame& f) const = 0;
    // For pure nodes (constants, variables and integer arithmetic on them): the result when
    // it is an Integer or Long. False means "evaluate normally"; since a pure node has no
    // side effects, evaluating it again is safe.
    virtual SmallInt evalSmall(Frame&) const { return kNoSmall; }
    // The variable this expression names (for assignment, ByRef and For); null otherwise.
    virtual Value* ref(Frame&) const { return nullptr; }
    virtual bool isVariable() const { return false; }
    // Runs the expression as a call statement.
    virtual void call(Frame& f) const { eval(f); }
    int line = 0;
    int depth = 1;  // height of the tree below, bounded so evaluation cannot exhaust the stack
    bool pure = false;
};
using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr>;

struct Stmt {
    virtual ~Stmt() = default;
    virtual Flow exec(Frame& f) const = 0;
    int line = 0;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;


// Called inside a handler of a statement's error: with On Error Resume Next records it in
// Err; otherwise rethrows it with the statement's line (host errors become ScriptErrors).
void statementFailed(const Stmt& s, Frame& f);

// Runs statements in order; with On Error Resume Next a failing statement records the
// error in Err and the next one runs. Inline, so that loops run their bodies directly.
inline Flow execBlock(const Block& block, Frame& f) {
    for (const auto& s : block) {
        try {
            Flow flow = s->exec(f);
            if (flow != Flow::Normal) return flow;
        } catch (...) {
            statementFailed(*s, f);
        }
    }
    return Flow::Normal;
}

// A Sub or Function, or the module-level code of one addCode.
struct Proc {
    std::string name;  // as written
    bool isFunction = false;
    std::vector<bool> byRef;  // per parameter
    int slotCount = 1;        // slot 0 is the result, then the parameters, then locals
    Block body;
    int line = 0;
};

// Built-in functions receive the engine state and their evaluated arguments.
using BuiltinFn = Value (*)(State&, std::span<Value>);
struct Builtin {
    BuiltinFn fn;
    std::uint8_t minArgs;
    std::uint8_t maxArgs;
};
// The built-in function of that (lower-case) name, or null.
const Builtin* findBuiltin(const std::string& lowerName);
// The built-in constant of that name (vbCrLf, vbTextCompare, ...); false when none.
bool findConstant(const std::string& lowerName, Value& out);

// The Err object.
class ErrObject final : public Dispatch {
public:
    std::string typeName() const override { return "ErrObject"; }
    int memberId(std::string_view name) const override;
    Value invoke(int id, Invoke kind, std::span<Value> args) override;
    void set(const component::Error& e) {
        number = e.number;
        description = e.description;
        source = e.source;
    }
    void clear() {
        number = 0;
        description.clear();
        source.clear();
    }
    long number = 0;
    std::string description;
    std::string source;
};

// The engine's state: globals, procedures, progids and the Err object.
struct State : std::enable_shared_from_this<State> {
    std::deque<Value> globals;                                 // a deque, so compiled code may point at its elements
    std::unordered_map<std::string, std::size_t> globalIndex;  // lower-case name -> index
    std::unordered_map<std::string, Proc*> procs;              // lower-case name -> newest
    std::unordered_set<std::string> constants;                 // globals declared with Const
    std::vector<std::unique_ptr<Proc>> allProcs;               // every procedure ever added
    std::unordered_map<std::string, ObjectFactory> progIds;    // lower-case progid
    std::shared_ptr<ErrObject> err = std::make_shared<ErrObject>();
    // The deepest stack address scripts may reach (error 28 beyond), set by the outermost
    // call into the engine; null when no call is running.
    const char* stackLimit = nullptr;
    int depth = 0;
    Limits limits;            // what this engine's running scripts may hold
    std::uint64_t steps = 0;  // loop iterations and calls since the outermost call began (when bounded)
};

// Raises kStepLimitError.
[[noreturn]] void stepLimitReached();
// Counts one loop iteration or procedure call against the host's bound, when there is one.
inline void countStep(State& s) {
    if (s.limits.maxSteps != kNoStepLimit && ++s.steps > s.limits.maxSteps) [[unlikely]]
        stepLimitReached();
}
// Counts the iterations of one loop. Whether a bound is set is asked once, before the loop:
// without one, counting costs a register test, where a loop is tightest.
class LoopSteps {
public:
    explicit LoopSteps(State& s) : s_(s.limits.maxSteps != kNoStepLimit ? &s : nullptr) {}
    void count() const {
        if (s_) [[unlikely]]
            countStep(*s_);
    }

private:
    State* s_;
};

// Runs proc with the frame's argument slots filled by the caller; returns its result.
Value invokeProc(State& state, const Proc& proc, Value** argSlots, std::size_t argCount);
// Calls a procedure from the host: arguments by value.
Value runProc(State& state, const Proc& proc, std::vector<Value>& args);

// ---- expressions ----

[[gnu::always_inline]] inline SmallInt toSmall(const Value& x) {
    if (x.type() == Type::Integer) return {x.integer(), 2};
    if (x.type() == Type::Long) return {x.longValue(), 1};
    return kNoSmall;
}

struct Literal final : Expr {
    explicit Literal(Value v) : v(std::move(v)) { pure = true; }
    Value eval(Frame&) const override { return v; }
    SmallInt evalSmall(Frame&) const override { return toSmall(v); }
    Value v;
};

struct LocalVar final : Expr {
    explicit LocalVar(int slot) : slot(slot) { pure = true; }
    Value eval(Frame& f) const override {
        if (undefined) raise(RuntimeError::VariableUndefined);
        return *f.slots[slot];
    }
    SmallInt evalSmall(Frame& f) const override {
        if (undefined) raise(RuntimeError::VariableUndefined);
        return toSmall(*f.slots[slot]);
    }
    Value* ref(Frame& f) const override {
        if (undefined) raise(RuntimeError::VariableUndefined);
        return f.slots[slot];
    }
    bool isVariable() const override { return true; }
    int slot;
    bool undefined = false;  // an undeclared name under Option Explicit: error 500
};

struct GlobalVar final : Expr {
    explicit GlobalVar(Value* p) : p(p) { pure = true; }
    Value eval(Frame&) const override { return *p; }
    SmallInt evalSmall(Frame&) const override { return toSmall(*p); }
    Value* ref(Frame&) const override { return p; }
    bool isVariable() const override { return true; }
    Value* p;
};

// A name that is defined nowhere, under Option Explicit.
struct UndefinedVar final : Expr {
    Value eval(Frame&) const override { raise(RuntimeError::VariableUndefined); }
    Value* ref(Frame&) const override { raise(RuntimeError::VariableUndefined); }
    bool isVariable() const override { return true; }
};

// (x): a variable in parentheses is passed by value.
struct Paren final : Expr {
    explicit Paren(ExprPtr e) : e(std::move(e)) {}
    Value eval(Frame& f) const override { return e->eval(f); }
    ExprPtr e;
};

// v(args): an array element, or the default member of an object.
struct IndexExpr final : Expr {
    Value eval(Frame& f) const override;
    void call(Frame& f) const override;
    ExprPtr base;
    ExprList args;
};

// obj.name(args): late-bound member access.
struct MemberExpr final : Expr {
    Value eval(Frame& f) const override;
    void call(Frame& f) const override;
    Value invoke(Frame& f, Invoke kind, const Value* assigned) const;
    ExprPtr object;
    std::string name;  // lower case
    ExprList args;
    mutable const std::type_info* cachedType = nullptr;  // the last object type seen here
    mutable int cachedId = -1;
};

struct ProcCall final : Expr {
    Value eval(Frame& f) const override;
    const Proc* proc;
    ExprList args;
};

struct BuiltinCall final : Expr {
    Value eval(Frame& f) const override;
    const Builtin* fn;
    ExprList args;
};

// Err: the engine's Err object.
struct ErrRef final : Expr {
    Value eval(Frame& f) const override;
};

struct Unary final : Expr {
    Value eval(Frame& f) const override { return fn(a->eval(f)); }
    Value (*fn)(const Value&);
    ExprPtr a;
};

struct Binary final : Expr {
    Value eval(Frame& f) const override {
        Value x = a->eval(f);
        Value y = b->eval(f);
        return fn(x, y);
    }
    Value (*fn)(const Value&, const Value&);
    ExprPtr a, b;
};

// An operand of the hottest operators: a local, a global or a constant is read in place,
// without a virtual call or a copy; anything else is evaluated. 24 bytes: large scripts
// hold millions.
struct Operand {
    // kAdd ... kIntDiv: a pure node of one of the hottest operators, whose integer result is
    // computed by a direct call rather than a virtual one.
    enum Kind : std::uint8_t { kLocal, kGlobal, kConst, kPure, kAdd, kSub, kMul, kMod, kIntDiv, kOther };
    Operand() = default;
    explicit Operand(ExprPtr expr);
    [[gnu::always_inline]] const Value& get(Frame& f, Value& scratch) const {
        switch (kind) {
        case kLocal:
            if (local->undefined) raise(RuntimeError::VariableUndefined);
            return *f.slots[local->slot];
        case kGlobal:
        case kConst: return *value;
        default: scratch = e->eval(f); return scratch;
        }
    }
    SmallInt small(Frame& f) const;
    Kind kind = kOther;
    union {
        const LocalVar* local = nullptr;  // kLocal
        const Value* value;               // kGlobal: the global's storage; kConst: the literal's value
    };
    ExprPtr e;  // owns the operand's node in every case
};

// Integer arithmetic of the fast path; false when the result leaves the Long range or the
// operation must raise (the normal path then raises or widens).
constexpr std::int64_t kLongMin = INT32_MIN, kLongMax = INT32_MAX;
inline SmallInt smallResult(std::int64_t r, bool integer) {
    if (r < kLongMin || r > kLongMax) return kNoSmall;
    // Loops mostly count in Longs: their results then take no test of the Integer range.
    if (integer) [[unlikely]]
        return {r, r >= INT16_MIN && r <= INT16_MAX ? 2 : 1};
    return {r, 1};
}
inline bool bothInteger(SmallInt a, SmallInt b) { return (a.state & b.state) == 2; }
inline SmallInt smallAdd(SmallInt a, SmallInt b) { return smallResult(a.v + b.v, bothInteger(a, b)); }
inline SmallInt smallSub(SmallInt a, SmallInt b) { return smallResult(a.v - b.v, bothInteger(a, b)); }
inline SmallInt smallMul(SmallInt a, SmallInt b) { return smallResult(a.v * b.v, bothInteger(a, b)); }
// Operands of Mod and \ are Longs: 32-bit division is much cheaper than 64-bit, and -1
// is kept apart so that the smallest Long cannot overflow it.
inline SmallInt smallMod(SmallInt a, SmallInt b) {
    if (b.v == 0) return kNoSmall;
    std::int64_t r = b.v == -1 ? 0 : static_cast<std::int32_t>(a.v) % static_cast<std::int32_t>(b.v);
    return smallResult(r, bothInteger(a, b));
}
inline SmallInt smallIntDiv(SmallInt a, SmallInt b) {
    if (b.v == 0) return kNoSmall;
    std::int64_t r = b.v == -1 ? -a.v : static_cast<std::int32_t>(a.v) / static_cast<std::int32_t>(b.v);
    return smallResult(r, bothInteger(a, b));
}

// The hottest operators get a node each, so that their integer fast path is inlined.
inline SmallInt smallNone(SmallInt, SmallInt) { return kNoSmall; }

// The flat form of a tree of integer arithmetic: its leaves and operators in evaluation
// order, for one loop without a call per node. Its value sits in an accumulator, the left
// operands waiting for theirs on a small stack.
struct FlatOp {
    enum Code : std::uint8_t {
        kEnd,
        kFail,
        kLoadLocal,
        kLoadGlobal,
        kLoadConst,
        kLoadNode,
        kPushLocal,
        kPushGlobal,
        kPushConst,
        kPushNode,
        // Per operator, its right operand: the stack's left operand with the accumulator,
        // or the accumulator with a local, a global or a constant.
        kAddStack,
        kAddLocal,
        kAddGlobal,
        kAddConst,
        kSubStack,
        kSubLocal,
        kSubGlobal,
        kSubConst,
        kMulStack,
        kMulLocal,
        kMulGlobal,
        kMulConst,
        kModStack,
        kModLocal,
        kModGlobal,
        kModConst,
        kIntDivStack,
        kIntDivLocal,
        kIntDivGlobal,
        kIntDivConst,
    };
    Code code;
    std::int8_t state;  // a constant's (2 Integer, 1 Long)
    std::int32_t n;     // a local's slot, or a constant's value
    union {
        const Value* global;
        const Expr* node;  // another pure node, evaluated by its evalSmall
    };
};
// The state of a tree's flat form, built on its second evaluation: code that runs once
// (most of a long script) pays neither the building nor the memory, and every name in it is
// final by then (Option Explicit marks undefined names only at the end of a procedure).
enum class FlatState : std::uint8_t { kUnbuilt, kSeen, kBuilt, kNone };
// Runs a flat form: its result, or kNoSmall where the tree's evalSmall gives none.
SmallInt runFlat(const FlatOp* op, Frame& f);
// Builds the flat form of the tree a op b (op one of Operand's kAdd ... kIntDiv) and runs it.
SmallInt buildAndRunFlat(int op, const Operand& a, const Operand& b, std::unique_ptr<FlatOp[]>& ops, FlatState& state,
                         Frame& f);

// Kind: the operator's kind among Operand's kAdd ... kIntDiv, for its flat form.
template <Value (*Fn)(const Value&, const Value&), SmallInt (*SmallFn)(SmallInt, SmallInt), int Kind>
struct BinaryOf final : Expr {
    static Value apply(const Value& x, const Value& y) { return Fn(x, y); }
    Value eval(Frame& f) const override {
        // A tree of integer arithmetic is computed without Values; on plain operands Fn's own
        // fast paths are as quick, and they serve Doubles too.
        if (pureTree) {
            SmallInt r = evalSmall(f);
            if (r.ok())
                return r.integer() ? Value(static_cast<std::int16_t>(r.v)) : Value(static_cast<std::int32_t>(r.v));
        }
        Value sx, sy;
        const Value& x = a.get(f, sx);
        const Value& y = b.get(f, sy);
        return Fn(x, y);
    }
    SmallInt evalSmall(Frame& f) const override {
        if (pureTree) [[likely]] {
            if (flat) [[likely]]
                return runFlat(flat.get(), f);
            if (flatState == FlatState::kSeen) return buildAndRunFlat(Kind, a, b, flat, flatState, f);
            if (flatState == FlatState::kUnbuilt) flatState = FlatState::kSeen;
        }
        return evalTree(f);
    }
    // The tree's own evaluation: for single operators, and for trees without a flat form.
    SmallInt evalTree(Frame& f) const {
        SmallInt x = a.small(f);
        if (!x.ok()) return kNoSmall;
        SmallInt y = b.small(f);
        if (!y.ok()) return kNoSmall;
        return SmallFn(x, y);
    }
    Operand a, b;
    bool pureTree = false;  // pure, with an operand that is itself arithmetic
    mutable FlatState flatState = FlatState::kUnbuilt;
    mutable std::unique_ptr<FlatOp[]> flat;  // once this node's evalSmall has run twice, for a pureTree
};
using AddExpr = BinaryOf<opAdd, smallAdd, Operand::kAdd>;
using SubExpr = BinaryOf<opSub, smallSub, Operand::kSub>;
using MulExpr = BinaryOf<opMul, smallMul, Operand::kMul>;
using ModExpr = BinaryOf<opMod, smallMod, Operand::kMod>;
using IntDivExpr = BinaryOf<opIntDiv, smallIntDiv, Operand::kIntDiv>;
using DivExpr = BinaryOf<opDivide, smallNone, Operand::kOther>;

[[gnu::always_inline]] inline SmallInt Operand::small(Frame& f) const {
    // Leaves first, by tests rather than a jump table: they are most of what is read.
    if (kind == kLocal) {
        if (local->undefined) raise(RuntimeError::VariableUndefined);
        return toSmall(*f.slots[local->slot]);
    }
    if (kind <= kConst) return toSmall(*value);
    switch (kind) {
    case kPure: return e->evalSmall(f);
    case kAdd: return static_cast<const AddExpr*>(e.get())->AddExpr::evalSmall(f);
    case kSub: return static_cast<const SubExpr*>(e.get())->SubExpr::evalSmall(f);
    case kMul: return static_cast<const MulExpr*>(e.get())->MulExpr::evalSmall(f);
    case kMod: return static_cast<const ModExpr*>(e.get())->ModExpr::evalSmall(f);
    case kIntDiv: return static_cast<const IntDivExpr*>(e.get())->IntDivExpr::evalSmall(f);
    default: return kNoSmall;
    }
}

struct CompareExpr final : Expr {
    Value eval(Frame& f) const override {
        SmallInt x, y;
        if (pureOperands && (x = a.small(f)).ok() && (y = b.small(f)).ok()) {
            switch (op) {
            case kEq: return Value(x.v == y.v);
            case kNe: return Value(x.v != y.v);
            case kLt: return Value(x.v < y.v);
            case kGt: return Value(x.v > y.v);
            case kLe: return Value(x.v <= y.v);
            default: return Value(x.v >= y.v);
            }
        }
        Value sx, sy;
        const Value& vx = a.get(f, sx);
        const Value& vy = b.get(f, sy);
        return opCompare(vx, vy, op);
    }
    int op;
    bool pureOperands = false;
    Operand a, b;
};

// ---- statements ----

// v = e, or Set v = e, for a variable v.
struct AssignVar final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr target;
    ExprPtr value;
    bool isSet = false;
};

// v = e for a local variable: the commonest statement, without virtual dispatch on v.
struct AssignLocal final : Stmt {
    Flow exec(Frame& f) const override;
    std::unique_ptr<LocalVar> target;
    ExprPtr value;
};

// The general evaluation of v = a op b for a local v: the operator's node is evaluated in
// place, without a virtual call.
template <typename Op>
[[gnu::always_inline]] inline Flow assignOperator(const LocalVar& target, const Op& op, Frame& f) {
    Value sx, sy;
    const Value& x = op.a.get(f, sx);
    const Value& y = op.b.get(f, sy);
    Value v = Op::apply(x, y);
    Value* t = target.LocalVar::ref(f);
    if (v.type() < Type::String) t->assignScalar(v);
    else *t = std::move(v);
    return Flow::Normal;
}

// v = a op b for a local v and one of the hottest operators.
template <typename Op>
struct AssignLocalOf final : Stmt {
    Flow exec(Frame& f) const override { return assignOperator(*target, *op, f); }
    std::unique_ptr<LocalVar> target;
    std::unique_ptr<Op> op;
};

// v = a tree of integer arithmetic (a pureTree operator), for a local v: its flat form, and
// AssignLocalOf's evaluation where that gives no Integer or Long.
template <typename Op>
struct AssignLocalTree final : Stmt {
    Flow exec(Frame& f) const override {
        SmallInt r = op->flat ? runFlat(op->flat.get(), f) : op->Op::evalSmall(f);
        if (!r.ok()) [[unlikely]]
            return general(f);
        target->LocalVar::ref(f)->assignScalar(r.integer() ? Value(static_cast<std::int16_t>(r.v))
                                                           : Value(static_cast<std::int32_t>(r.v)));
        return Flow::Normal;
    }
    // Apart, so that its temporaries do not cost every run a save of registers.
    [[gnu::noinline]] Flow general(Frame& f) const { return assignOperator(*target, *op, f); }
    std::unique_ptr<LocalVar> target;
    std::unique_ptr<Op> op;
};

// s = s & e [& e2 ...]: appends in place when s holds the only copy of its string.
struct AppendVar final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr target;
    ExprList pieces;  // s = s & a & b: a and b
};

// v(args) = e: an array element, or the default member of an object.
struct AssignIndex final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr base;  // a variable
    ExprList args;
    ExprPtr value;
    bool isSet = false;
};

// obj.name(args) = e
struct AssignMember final : Stmt {
    Flow exec(Frame& f) const override;
    std::unique_ptr<MemberExpr> member;
    ExprPtr value;
    bool isSet = false;
};

struct CallStmt final : Stmt {
    Flow exec(Frame& f) const override {
        e->call(f);
        return Flow::Normal;
    }
    ExprPtr e;
};

struct IfStmt final : Stmt {
    Flow exec(Frame& f) const override;
    std::vector<std::pair<ExprPtr, Block>> branches;
    Block otherwise;
};

struct ForStmt final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr var, from, to, step;  // step may be null (1)
    Block body;
};

struct ForEachStmt final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr var, collection;
    Block body;
};

struct DoStmt final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr cond;        // may be null: loop until Exit Do
    bool until = false;  // Until instead of While
    bool testFirst = true;
    bool wend = false;  // While ... Wend: Exit Do leaves the enclosing Do instead
    Block body;
};

struct SelectStmt final : Stmt {
    struct Item {
        int kind;  // 0 value, 1 range lo To hi, 2 Is comparison
        int op = 0;
        ExprPtr a, b;
    };
    struct Case {
        std::vector<Item> items;
        Block body;
    };
    Flow exec(Frame& f) const override;
    ExprPtr test;
    std::vector<Case> cases;
    Block otherwise;
    bool hasElse = false;
};

struct ExitStmt final : Stmt {
    explicit ExitStmt(Flow flow) : flow(flow) {}
    Flow exec(Frame&) const override { return flow; }
    Flow flow;
};

struct WithStmt final : Stmt {
    Flow exec(Frame& f) const override;
    int slot;
    ExprPtr object;
    Block body;
};

struct OnErrorStmt final : Stmt {
    Flow exec(Frame& f) const override;
    bool resumeNext;
};

// Dim a(n, m) and ReDim [Preserve] a(n, m).
struct DimArrayStmt final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr var;
    ExprList bounds;  // empty: Dim a() makes an undimensioned dynamic array
    bool preserve = false;
    bool redim = false;
};

struct EraseStmt final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr var;
};

}  // namespace script::detail
