// Execution of the compiled tree.

#include <algorithm>
#include <new>

#include "platform/script/detail/ast.h"
#include "platform/script/detail/convert.h"
#include "platform/script/detail/ops.h"

namespace script::detail {

namespace {

// Runs the compiled tree by walking it: expressions produce Values, and statements return a Flow
// that loops and procedure calls act on. Call nodes evaluate their arguments, then go to
// invokeProc, which gives a script procedure its own Frame, or to a Dispatch object through a
// numeric member id. Host errors become ScriptErrors, and statementFailed stores an error in the
// state's err object or throws it on, depending on the frame's resumeNext. Evaluation can run
// script that changes variables, so statements take the pointer to their target late, or take it
// again.
constexpr std::size_t kInline = 8;

// Evaluated arguments, on the stack for the usual short lists; only the n values in use
// are constructed.
struct ArgBuffer {
    ArgBuffer(Frame& f, const ExprList& list, std::size_t extra = 0) {
        n = list.size() + extra;
        if (n <= kInline) {
            // Each value made in place, counted as it stands, so that a failure destroys
            // just those made.
            data = reinterpret_cast<Value*>(raw);
            try {
                for (std::size_t i = 0; i < list.size(); ++i) {
                    new (&data[i]) Value(list[i]->eval(f));
                    ++inlineCount;
                }
            } catch (...) {
                destroyInline();  // the destructor does not run for a constructor that throws
                throw;
            }
            for (std::size_t i = list.size(); i < n; ++i) new (&data[i]) Value();
            inlineCount = n;
            return;
        }
        big.resize(n);
        data = big.data();
        for (std::size_t i = 0; i < list.size(); ++i) data[i] = list[i]->eval(f);
    }
    ~ArgBuffer() { destroyInline(); }
    void destroyInline() {
        for (std::size_t i = 0; i < inlineCount; ++i) data[i].~Value();
        inlineCount = 0;
    }
    ArgBuffer(const ArgBuffer&) = delete;
    ArgBuffer& operator=(const ArgBuffer&) = delete;
    std::span<Value> span() { return {data, n}; }
    alignas(Value) unsigned char raw[sizeof(Value) * kInline];
    std::vector<Value> big;
    Value* data;
    std::size_t n;
    std::size_t inlineCount = 0;
};

// The subscripts of an array access, checked against the array's bounds.
struct Subscripts {
    Subscripts(Frame& f, const ExprList& list) {
        n = list.size();
        if (n <= kInline) data = small;
        else {
            big.resize(n);
            data = big.data();
        }
        for (std::size_t i = 0; i < n; ++i) data[i] = list[i]->eval(f).toLong();
    }
    std::size_t index(const Array& a) const {
        long k = a.flatIndex(data, n);
        if (k < 0) raise(RuntimeError::SubscriptOutOfRange);
        return static_cast<std::size_t>(k);
    }
    std::int32_t small[kInline];
    std::vector<std::int32_t> big;
    std::int32_t* data;
    std::size_t n;
};

// A host's error, as the script sees it.
ScriptError fromHost(const component::Error& e) {
    return ScriptError(e.number, e.description, e.source.empty() ? std::string(kRuntimeErrorSource) : e.source);
}

// Raises for an unknown name, so callers can pass the result straight to invoke. An empty name
// asks for the default member.
int memberIdOf(Dispatch& d, std::string_view name) {
    int id = d.memberId(name);
    if (id < 0) raise(RuntimeError::NoSuchMember);
    return id;
}

// The value a plain assignment stores: an object gives its default member's value.
Value letValue(Value v) {
    if (!v.isObject()) return v;
    const ObjectRef& o = v.object();
    if (!o) raise(RuntimeError::ObjectNotSet);
    int id = memberIdOf(*o, "");
    Value r;
    try {
        r = o->invoke(id, Invoke::Get, {});
    } catch (ScriptError&) {
        // Rethrown as it stands, keeping its own number, source and line; other host errors go
        // through fromHost.
        throw;
    } catch (component::Error& e) {
        throw fromHost(e);
    }
    // One step only: a default member that gives another object is refused, not followed further.
    if (r.isObject()) raise(RuntimeError::NoSuchMember);
    return r;
}

// Invokes the default member of the object in b, with the assigned value, if there is one, after
// the arguments: d(k) = v passes k, then v. The null test and the id lookup come first, so an
// object without a default member raises before an argument is evaluated.
Value defaultMember(const Value& b, Frame& f, const ExprList& args, Invoke kind, const Value* assigned) {
    const ObjectRef& o = b.object();
    if (!o) raise(RuntimeError::ObjectNotSet);
    int id = memberIdOf(*o, "");
    ArgBuffer a(f, args, assigned ? 1 : 0);
    if (assigned) a.data[args.size()] = *assigned;
    try {
        return o->invoke(id, kind, a.span());
    } catch (ScriptError&) {
        throw;
    } catch (component::Error& e) {
        throw fromHost(e);
    }
}

// Conditions: Null counts as False.
bool truth(const Value& v) {
    if (v.type() == Type::Boolean) return v.boolean();
    if (v.isNull()) return false;
    return v.toBool();
}

// A numeric value keeps its type, which lets ForStmt stay on its integer path; a numeric string
// becomes a Double.
Value numericBound(Value v) {
    if (v.isNumeric()) return v;
    return Value(v.toDouble());
}

}  // namespace

void statementFailed(const Stmt& s, Frame& f) {
    try {
        throw;
    } catch (ScriptError& e) {
        if (e.line == 0) e.line = s.line;
        if (!f.resumeNext || f.state->steps > f.state->limits.maxSteps) throw;
        f.state->err->set(e);
    } catch (component::Error& e) {
        ScriptError se = fromHost(e);
        se.line = s.line;
        if (!f.resumeNext) throw se;
        f.state->err->set(se);
    } catch (std::bad_alloc&) {
        ScriptError se(static_cast<long>(RuntimeError::OutOfMemory), errorText(RuntimeError::OutOfMemory),
                       kRuntimeErrorSource, s.line);
        if (!f.resumeNext) throw se;
        f.state->err->set(se);
    } catch (std::length_error&) {
        ScriptError se(static_cast<long>(RuntimeError::OutOfMemory), errorText(RuntimeError::OutOfMemory),
                       kRuntimeErrorSource, s.line);
        if (!f.resumeNext) throw se;
        f.state->err->set(se);
    } catch (std::exception&) {
        // Any other failure of a host's code is the script's error too, never the host's abort.
        ScriptError se(static_cast<long>(RuntimeError::InternalError), errorText(RuntimeError::InternalError),
                       kRuntimeErrorSource, s.line);
        if (!f.resumeNext) throw se;
        f.state->err->set(se);
    }
}

Value invokeProc(State& state, const Proc& proc, Value** argSlots, std::size_t argCount) {
    if (argCount != proc.byRef.size()) raise(RuntimeError::WrongArguments);
    char probe;
    if (state.stackLimit && &probe < state.stackLimit) raise(RuntimeError::OutOfStackSpace);
    countStep(state);
    std::size_t n = static_cast<std::size_t>(proc.slotCount);
    constexpr std::size_t kSmall = 16;
    Value smallStore[kSmall];
    Value* smallSlots[kSmall];
    std::vector<Value> bigStore;
    std::vector<Value*> bigSlots;
    Value* store = smallStore;
    Value** slots = smallSlots;
    if (n > kSmall) {
        bigStore.resize(n);
        bigSlots.resize(n);
        store = bigStore.data();
        slots = bigSlots.data();
    }
    for (std::size_t i = 0; i < n; ++i) slots[i] = &store[i];
    for (std::size_t i = 0; i < argCount; ++i) slots[1 + i] = argSlots[i];
    Frame frame{&state, slots};
    ++state.depth;
    struct Leave {
        State& s;
        ~Leave() { --s.depth; }
    } leave{state};
    execBlock(proc.body, frame);
    return std::move(store[0]);
}

// For callers that hold plain values. Parameters write straight into args, so changes made by the
// procedure can be read there afterwards. args must not be resized during the call, as slots
// points into it.
Value runProc(State& state, const Proc& proc, std::vector<Value>& args) {
    std::vector<Value*> slots(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) slots[i] = &args[i];
    return invokeProc(state, proc, slots.data(), slots.size());
}


// The form x(i) is settled at run time by what the base holds: an array is subscripted, an object
// has its default member invoked.
Value IndexExpr::eval(Frame& f) const {
    Value b = base->eval(f);
    if (b.isArray()) {
        Subscripts s(f, args);
        return b.array().items()[s.index(b.array())];
    }
    if (b.isObject()) return defaultMember(b, f, args, Invoke::Get, nullptr);
    raise(RuntimeError::TypeMismatch);
}

void IndexExpr::call(Frame& f) const {
    Value b = base->eval(f);
    if (b.isObject()) {
        defaultMember(b, f, args, Invoke::Method, nullptr);
        return;
    }
    // As a statement, an array access comes down to its checks: the subscripts are evaluated, a
    // bad one raises, and no element is read.
    if (b.isArray()) {
        Subscripts s(f, args);
        s.index(b.array());
        return;
    }
    raise(RuntimeError::TypeMismatch);
}

// eval, call and AssignMember share this path and differ in kind and assigned; an assigned value
// travels as the last argument.
Value MemberExpr::invoke(Frame& f, Invoke kind, const Value* assigned) const {
    Value o = object->eval(f);
    if (!o.isObject()) raise(RuntimeError::ObjectRequired);
    const ObjectRef& obj = o.object();
    if (!obj) raise(RuntimeError::ObjectNotSet);
    Dispatch& d = *obj;
    const std::type_info& type = typeid(d);
    int id;
    // The id is reused while objects of the same C++ type keep arriving, which requires memberId
    // to depend on the name and that type alone. A negative id is cached too, and raises below.
    if (cachedType == &type) {
        id = cachedId;
    } else {
        id = d.memberId(name);
        cachedType = &type;
        cachedId = id;
    }
    if (id < 0) raise(RuntimeError::NoSuchMember);
    ArgBuffer a(f, args, assigned ? 1 : 0);
    if (assigned) a.data[args.size()] = *assigned;
    try {
        return d.invoke(id, kind, a.span());
    } catch (ScriptError& e) {
        // obj.list(i) where list takes no arguments: read list, then index its default member.
        if (e.number != 450 || assigned || args.empty()) throw;
        // The retry passes on the arguments already evaluated, so their side effects do not happen
        // twice. Where it cannot go on, the bare throw sends out the original error.
        Value whole = d.invoke(id, Invoke::Get, {});
        if (!whole.isObject() || !whole.object()) throw;
        Dispatch& inner = *whole.object();
        int defaultId = inner.memberId("");
        if (defaultId < 0) throw;
        return inner.invoke(defaultId, kind, a.span());
    } catch (component::Error& e) {
        throw fromHost(e);
    }
}

Value MemberExpr::eval(Frame& f) const { return invoke(f, Invoke::Get, nullptr); }
void MemberExpr::call(Frame& f) const { invoke(f, Invoke::Method, nullptr); }

Value ProcCall::eval(Frame& f) const {
    std::size_t n = args.size();
    // Tested here as well as in invokeProc, so that no argument is evaluated for a call that
    // cannot go ahead.
    if (n != proc->byRef.size()) raise(RuntimeError::WrongArguments);
    Value smallTemps[kInline];
    Value* smallSlots[kInline];
    std::vector<Value> bigTemps;
    std::vector<Value*> bigSlots;
    Value* temps = smallTemps;
    Value** slots = smallSlots;
    if (n > kInline) {
        bigTemps.resize(n);
        bigSlots.resize(n);
        temps = bigTemps.data();
        slots = bigSlots.data();
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A byRef parameter given the variable x gets x's own storage, so the procedure can change
        // x. Given x + 1, or for a parameter that is not byRef, it gets a temporary whose changes
        // vanish with this call.
        if (proc->byRef[i] && args[i]->isVariable()) {
            slots[i] = args[i]->ref(f);
        } else {
            temps[i] = args[i]->eval(f);
            slots[i] = &temps[i];
        }
    }
    return invokeProc(*f.state, *proc, slots, n);
}

Value BuiltinCall::eval(Frame& f) const {
    if (args.size() < fn->minArgs || args.size() > fn->maxArgs) raise(RuntimeError::WrongArguments);
    ArgBuffer a(f, args);
    return fn->fn(*f.state, a.span());
}

// Gives the same err object that statementFailed fills, so the script reads the error stored last.
Value ErrRef::eval(Frame& f) const { return Value(ObjectRef(f.state->err)); }

Operand::Operand(ExprPtr expr) : e(std::move(expr)) {
    if (auto* l = dynamic_cast<const LocalVar*>(e.get())) {
        kind = kLocal;
        local = l;
    } else if (auto* g = dynamic_cast<const GlobalVar*>(e.get())) {
        kind = kGlobal;
        value = g->p;
    } else if (auto* c = dynamic_cast<const Literal*>(e.get())) {
        kind = kConst;
        value = &c->v;
    } else if (!e->pure) kind = kOther;
    else if (dynamic_cast<const AddExpr*>(e.get())) kind = kAdd;
    else if (dynamic_cast<const SubExpr*>(e.get())) kind = kSub;
    else if (dynamic_cast<const MulExpr*>(e.get())) kind = kMul;
    else if (dynamic_cast<const ModExpr*>(e.get())) kind = kMod;
    else if (dynamic_cast<const IntDivExpr*>(e.get())) kind = kIntDiv;
    else kind = kPure;
}

namespace {

// Deeper trees keep to their own evaluation: the stack of a flat form lives in its run's frame.
constexpr int kFlatStack = 32;

// The operands of an arithmetic node of the given kind.
std::pair<const Operand*, const Operand*> operandsOf(int kind, const Expr* e) {
    switch (kind) {
    case Operand::kAdd: {
        auto* n = static_cast<const AddExpr*>(e);
        return {&n->a, &n->b};
    }
    case Operand::kSub: {
        auto* n = static_cast<const SubExpr*>(e);
        return {&n->a, &n->b};
    }
    case Operand::kMul: {
        auto* n = static_cast<const MulExpr*>(e);
        return {&n->a, &n->b};
    }
    case Operand::kMod: {
        auto* n = static_cast<const ModExpr*>(e);
        return {&n->a, &n->b};
    }
    default: {
        auto* n = static_cast<const IntDivExpr*>(e);
        return {&n->a, &n->b};
    }
    }
}

// Lays out a tree in evaluation order: the left operand into the accumulator (pushing what it
// held when live), then the operator with its right operand. False when the tree has no flat
// form: an undefined name (whose error its own evaluation raises) or too deep a stack.
struct FlatBuilder {
    std::vector<FlatOp> ops;
    int depth = 0;  // values waiting on the stack

    static FlatOp::Code first(int op) {
        switch (op) {
        case Operand::kAdd: return FlatOp::kAddStack;
        case Operand::kSub: return FlatOp::kSubStack;
        case Operand::kMul: return FlatOp::kMulStack;
        case Operand::kMod: return FlatOp::kModStack;
        default: return FlatOp::kIntDivStack;
        }
    }
    // offset: 0 stack, 1 local, 2 global, 3 constant.
    static FlatOp::Code withRight(int op, int offset) { return static_cast<FlatOp::Code>(first(op) + offset); }

    bool push() { return ++depth <= kFlatStack; }

    // A leaf or another pure node into the accumulator.
    bool load(const Operand& x, bool accLive) {
        FlatOp o{};
        switch (x.kind) {
        case Operand::kLocal:
            if (x.local->undefined) return false;
            o.code = accLive ? FlatOp::kPushLocal : FlatOp::kLoadLocal;
            o.n = x.local->slot;
            break;
        case Operand::kGlobal:
            o.code = accLive ? FlatOp::kPushGlobal : FlatOp::kLoadGlobal;
            o.global = x.value;
            break;
        case Operand::kConst: {
            SmallInt c = toSmall(*x.value);
            // Not an Integer or Long: the tree gives no integer result, whatever else it holds.
            if (!c.ok()) {
                ops.push_back(FlatOp{FlatOp::kFail, 0, 0, {}});
                return !accLive || push();
            }
            o.code = accLive ? FlatOp::kPushConst : FlatOp::kLoadConst;
            o.state = static_cast<std::int8_t>(c.state);
            o.n = static_cast<std::int32_t>(c.v);
            break;
        }
        case Operand::kPure:
            o.code = accLive ? FlatOp::kPushNode : FlatOp::kLoadNode;
            o.node = x.e.get();
            break;
        case Operand::kOther: return false;
        default: {
            auto [a, b] = operandsOf(x.kind, x.e.get());
            return node(x.kind, *a, *b, accLive);
        }
        }
        ops.push_back(o);
        return !accLive || push();
    }

    static bool leaf(const Operand& x) { return x.kind <= Operand::kConst; }

    bool node(int op, const Operand& a, const Operand& b, bool accLive) {
        // A sum or product of a leaf and a tree takes the tree first and the leaf as its right
        // operand, which saves a push: the result is the same either way, and reading a leaf
        // has no effect that could tell the order.
        if ((op == Operand::kAdd || op == Operand::kMul) && leaf(a) && !leaf(b)) return node(op, b, a, accLive);
        if (!load(a, accLive)) return false;
        FlatOp o{};
        switch (b.kind) {
        case Operand::kLocal:
            if (b.local->undefined) return false;
            o.code = withRight(op, 1);
            o.n = b.local->slot;
            break;
        case Operand::kGlobal:
            o.code = withRight(op, 2);
            o.global = b.value;
            break;
        case Operand::kConst: {
            SmallInt c = toSmall(*b.value);
            if (!c.ok()) {
                o.code = FlatOp::kFail;
                break;
            }
            o.code = withRight(op, 3);
            o.state = static_cast<std::int8_t>(c.state);
            o.n = static_cast<std::int32_t>(c.v);
            break;
        }
        default:
            if (!load(b, true)) return false;
            o.code = withRight(op, 0);
            --depth;
            break;
        }
        ops.push_back(o);
        return true;
    }
};

}  // namespace

SmallInt buildAndRunFlat(int op, const Operand& a, const Operand& b, std::unique_ptr<FlatOp[]>& ops, FlatState& state,
                         Frame& f) {
    FlatBuilder builder;
    if (!builder.node(op, a, b, false)) {
        state = FlatState::kNone;
        // The tree's own evaluation, with the first operator of the kind the caller has.
        SmallInt x = a.small(f);
        if (!x.ok()) return kNoSmall;
        SmallInt y = b.small(f);
        if (!y.ok()) return kNoSmall;
        switch (op) {
        case Operand::kAdd: return smallAdd(x, y);
        case Operand::kSub: return smallSub(x, y);
        case Operand::kMul: return smallMul(x, y);
        case Operand::kMod: return smallMod(x, y);
        default: return smallIntDiv(x, y);
        }
    }
    builder.ops.push_back(FlatOp{FlatOp::kEnd, 0, 0, {}});
    ops = std::make_unique<FlatOp[]>(builder.ops.size());
    std::copy(builder.ops.begin(), builder.ops.end(), ops.get());
    state = FlatState::kBuilt;
    return runFlat(ops.get(), f);
}

SmallInt runFlat(const FlatOp* op, Frame& f) {
    // Each operation jumps straight to the next one's code (a table of labels in the order
    // of FlatOp::Code): one indirect jump per operation, each predicted on its own.
    static constexpr void* kLabels[] = {
        &&end,       &&fail,     &&loadLocal,   &&loadGlobal,  &&loadConst,    &&loadNode,    &&pushLocal, &&pushGlobal,
        &&pushConst, &&pushNode, &&addStack,    &&addLocal,    &&addGlobal,    &&addConst,    &&subStack,  &&subLocal,
        &&subGlobal, &&subConst, &&mulStack,    &&mulLocal,    &&mulGlobal,    &&mulConst,    &&modStack,  &&modLocal,
        &&modGlobal, &&modConst, &&intDivStack, &&intDivLocal, &&intDivGlobal, &&intDivConst,
    };
    static_assert(std::size(kLabels) == FlatOp::kIntDivConst + 1);
    SmallInt stack[kFlatStack];
    int sp = 0;
    SmallInt acc = kNoSmall, x;
#define DOMKIT_FLAT_NEXT goto* kLabels[(++op)->code]
#define DOMKIT_FLAT_CHECK(v)    \
    if (!(v).ok()) [[unlikely]] \
    return kNoSmall
    goto* kLabels[op->code];
end:
    return acc;
fail:
    return kNoSmall;
pushLocal:
    stack[sp++] = acc;
loadLocal:
    acc = toSmall(*f.slots[op->n]);
    DOMKIT_FLAT_CHECK(acc);
    DOMKIT_FLAT_NEXT;
pushGlobal:
    stack[sp++] = acc;
loadGlobal:
    acc = toSmall(*op->global);
    DOMKIT_FLAT_CHECK(acc);
    DOMKIT_FLAT_NEXT;
pushConst:
    stack[sp++] = acc;
loadConst:
    acc = {op->n, op->state};
    DOMKIT_FLAT_NEXT;
pushNode:
    stack[sp++] = acc;
loadNode:
    acc = op->node->evalSmall(f);
    DOMKIT_FLAT_CHECK(acc);
    DOMKIT_FLAT_NEXT;
    // An operator that leaves the Long range, or must raise, gives no result: the tree's
    // normal evaluation then widens or raises.
#define DOMKIT_FLAT_OPERATOR(name, fn)                       \
    name##Stack : x = acc;                                   \
    acc = fn(stack[--sp], x);                                \
    DOMKIT_FLAT_CHECK(acc);                                  \
    DOMKIT_FLAT_NEXT;                                        \
    name##Local : x = toSmall(*f.slots[op->n]);              \
    DOMKIT_FLAT_CHECK(x);                                    \
    acc = fn(acc, x);                                        \
    DOMKIT_FLAT_CHECK(acc);                                  \
    DOMKIT_FLAT_NEXT;                                        \
    name##Global : x = toSmall(*op->global);                 \
    DOMKIT_FLAT_CHECK(x);                                    \
    acc = fn(acc, x);                                        \
    DOMKIT_FLAT_CHECK(acc);                                  \
    DOMKIT_FLAT_NEXT;                                        \
    name##Const : acc = fn(acc, SmallInt{op->n, op->state}); \
    DOMKIT_FLAT_CHECK(acc);                                  \
    DOMKIT_FLAT_NEXT;
    DOMKIT_FLAT_OPERATOR(add, smallAdd)
    DOMKIT_FLAT_OPERATOR(sub, smallSub)
    DOMKIT_FLAT_OPERATOR(mul, smallMul)
    DOMKIT_FLAT_OPERATOR(mod, smallMod)
    DOMKIT_FLAT_OPERATOR(intDiv, smallIntDiv)
#undef DOMKIT_FLAT_OPERATOR
#undef DOMKIT_FLAT_CHECK
#undef DOMKIT_FLAT_NEXT
}

Flow AssignVar::exec(Frame& f) const {
    Value v = value->eval(f);
    // Set requires an object and stores the reference; a plain assignment stores the default
    // member's value instead.
    if (isSet) {
        if (!v.isObject()) raise(RuntimeError::ObjectRequired);
    } else if (v.isObject()) {
        v = letValue(std::move(v));
    }
    *target->ref(f) = std::move(v);
    return Flow::Normal;
}

Flow AssignLocal::exec(Frame& f) const {
    Value v = value->eval(f);
    if (v.isObject()) v = letValue(std::move(v));
    *target->LocalVar::ref(f) = std::move(v);
    return Flow::Normal;
}

namespace {

// A string target is extended directly, and Null adds nothing to it. Another target goes through
// opConcat, so Null joined to Null stays Null.
void append(Value* p, const Value& r) {
    if (p->isString()) {
        if (r.isString()) appendString(*p, r.str());
        else if (!r.isNull()) appendString(*p, r.toString());
    } else {
        *p = opConcat(*p, r);
    }
}

}  // namespace

Flow AppendVar::exec(Frame& f) const {
    if (pieces.size() == 1) {
        Value r = pieces[0]->eval(f);
        append(target->ref(f), r);
        return Flow::Normal;
    }
    // Every piece first: an error in one leaves the variable as it was.
    ArgBuffer values(f, pieces);
    Value* p = target->ref(f);
    for (const Value& r : values.span()) append(p, r);
    return Flow::Normal;
}

namespace {

// Invokes an object's default member with arguments already evaluated.
Value invokeDefault(const Value& b, std::span<Value> args, Invoke kind) {
    const ObjectRef& o = b.object();
    if (!o) raise(RuntimeError::ObjectNotSet);
    int id = memberIdOf(*o, "");
    try {
        return o->invoke(id, kind, args);
    } catch (ScriptError&) {
        throw;
    } catch (component::Error& e) {
        throw fromHost(e);
    }
}

// The target of a(i)(j) = v below the last subscripts: the variable a, then each level of
// subscripts between it and the last. Every argument is evaluated before the walk, so that
// no script code runs while the walk holds a pointer into an array.
struct TargetPath {
    const Expr* root = nullptr;
    std::vector<const IndexExpr*> levels;  // innermost first
    std::vector<std::vector<Value>> args;  // per level; objects already read for their value
    Value rootValue;                       // the root's value when it is not a variable

    TargetPath(const Expr& base, Frame& f) {
        root = &base;
        while (!root->isVariable()) {
            auto* ix = dynamic_cast<const IndexExpr*>(root);
            if (!ix) break;
            levels.push_back(ix);
            root = ix->base.get();
        }
        std::reverse(levels.begin(), levels.end());
        if (!root->isVariable()) rootValue = root->eval(f);
        args.resize(levels.size());
        for (std::size_t k = 0; k < levels.size(); ++k)
            for (const auto& e : levels[k]->args) args[k].push_back(letValue(e->eval(f)));
    }

    // The storage the path names, or null with its value in temp when it names none (a
    // call's result, an element of such a value, an object's default member).
    Value* walk(Frame& f, Value& temp) {
        Value* b = nullptr;
        if (root->isVariable()) b = root->ref(f);
        else temp = rootValue;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            if (b && !b->isArray()) {
                temp = *b;
                b = nullptr;
            }
            if (b) {
                std::int32_t subs[kInline];
                std::size_t n = args[k].size();
                if (n > kInline) raise(RuntimeError::SubscriptOutOfRange);
                for (std::size_t i = 0; i < n; ++i) subs[i] = args[k][i].toLong();
                Array& a = b->mutableArray();
                long at = a.flatIndex(subs, n);
                if (at < 0) raise(RuntimeError::SubscriptOutOfRange);
                b = &a.items()[static_cast<std::size_t>(at)];
            } else if (temp.isArray()) {
                std::int32_t subs[kInline];
                std::size_t n = args[k].size();
                if (n > kInline) raise(RuntimeError::SubscriptOutOfRange);
                for (std::size_t i = 0; i < n; ++i) subs[i] = args[k][i].toLong();
                long at = temp.array().flatIndex(subs, n);
                if (at < 0) raise(RuntimeError::SubscriptOutOfRange);
                Value item = temp.array().items()[static_cast<std::size_t>(at)];
                temp = std::move(item);
            } else if (temp.isObject()) {
                temp = invokeDefault(temp, args[k], Invoke::Get);
            } else {
                raise(RuntimeError::TypeMismatch);
            }
        }
        return b;
    }
};

}  // namespace

Flow AssignIndex::exec(Frame& f) const {
    Value v = value->eval(f);
    if (isSet) {
        if (!v.isObject()) raise(RuntimeError::ObjectRequired);
    } else if (v.isObject()) {
        v = letValue(std::move(v));
    }
    TargetPath path(*base, f);
    Value temp;
    Value* b = path.walk(f, temp);
    if (b && b->isArray()) {
        Subscripts s(f, args);
        // The subscripts may have run script code that changed the arrays: walk again.
        b = path.walk(f, temp);
        if (!b || !b->isArray()) raise(RuntimeError::TypeMismatch);
        Array& a = b->mutableArray();
        a.items()[s.index(a)] = std::move(v);
        return Flow::Normal;
    }
    if (b) temp = *b;
    if (temp.isObject()) {
        defaultMember(temp, f, args, isSet ? Invoke::PutRef : Invoke::Put, &v);
        return Flow::Normal;
    }
    // An element of an array that no variable holds (a call's result) would be lost.
    if (temp.isArray()) raise(RuntimeError::IllegalAssignment);
    raise(RuntimeError::TypeMismatch);
}

Flow AssignMember::exec(Frame& f) const {
    Value v = value->eval(f);
    if (isSet) {
        if (!v.isObject()) raise(RuntimeError::ObjectRequired);
    } else if (v.isObject()) {
        v = letValue(std::move(v));
    }
    member->invoke(f, isSet ? Invoke::PutRef : Invoke::Put, &v);
    return Flow::Normal;
}

Flow IfStmt::exec(Frame& f) const {
    // Conditions after the first true one are not evaluated.
    for (const auto& [cond, body] : branches)
        if (truth(cond->eval(f))) return execBlock(body, f);
    return execBlock(otherwise, f);
}

Flow ForStmt::exec(Frame& f) const {
    Value start = numericBound(from->eval(f));
    Value end = numericBound(to->eval(f));
    Value inc = step ? numericBound(step->eval(f)) : Value(static_cast<std::int16_t>(1));
    bool up = inc.toDouble() >= 0;
    // The counter's storage stays put for the frame's life.
    Value* v = var->ref(f);
    *v = std::move(start);
    const bool intBounds = smallInt(end) && smallInt(inc);
    const std::int64_t last = intBounds ? intOf(end) : 0, by = intBounds ? intOf(inc) : 0;
    const bool incInteger = inc.type() == Type::Integer;
    const LoopSteps steps(*f.state);
    for (;;) {
        bool go;
        if (intBounds && smallInt(*v)) {
            std::int64_t c = intOf(*v);
            go = up ? c <= last : c >= last;
        } else {
            int c = compareValues(v->isNumeric() ? *v : numericBound(*v), end);
            go = up ? c <= 0 : c >= 0;
        }
        if (!go) break;
        steps.count();
        Flow flow = execBlock(body, f);
        if (flow == Flow::ExitFor) break;
        if (flow != Flow::Normal) return flow;
        if (intBounds && smallInt(*v))
            v->assignScalar(intResult(intOf(*v) + by, incInteger && v->type() == Type::Integer));
        else *v = opAdd(*v, inc);
    }
    return Flow::Normal;
}

Flow ForEachStmt::exec(Frame& f) const {
    Value c = collection->eval(f);
    std::vector<Value> items;
    if (c.isArray()) {
        items = c.array().items();
    } else if (c.isObject()) {
        if (!c.object()) raise(RuntimeError::ObjectNotSet);
        try {
            items = c.object()->items();
        } catch (ScriptError&) {
            throw;
        } catch (component::Error& e) {
            throw fromHost(e);
        }
    } else {
        raise(RuntimeError::NotACollection);
    }
    const LoopSteps steps(*f.state);
    for (auto& item : items) {
        *var->ref(f) = std::move(item);
        steps.count();
        Flow flow = execBlock(body, f);
        if (flow == Flow::ExitFor) break;
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

Flow DoStmt::exec(Frame& f) const {
    const LoopSteps steps(*f.state);
    for (;;) {
        if (testFirst && cond && truth(cond->eval(f)) == until) break;
        steps.count();
        Flow flow = execBlock(body, f);
        if (flow == Flow::ExitDo && !wend) break;
        if (flow != Flow::Normal) return flow;
        if (!testFirst && cond && truth(cond->eval(f)) == until) break;
    }
    return Flow::Normal;
}

Flow SelectStmt::exec(Frame& f) const {
    Value t = test->eval(f);
    for (const auto& c : cases) {
        for (const auto& item : c.items) {
            bool match;
            if (item.kind == 0) {
                match = compareValues(t, item.a->eval(f)) == 0;
            } else if (item.kind == 1) {
                // Both ends are included. The answer 2 means that a Null took part, and it needs
                // its own test because it also satisfies x >= 0.
                Value lo = item.a->eval(f), hi = item.b->eval(f);
                int x = compareValues(t, lo), y = compareValues(t, hi);
                match = x != 2 && y != 2 && x >= 0 && y <= 0;
            } else {
                match = truth(compareSlow(t, item.a->eval(f), item.op));
            }
            if (match) return execBlock(c.body, f);
        }
    }
    return execBlock(otherwise, f);
}

Flow WithStmt::exec(Frame& f) const {
    // Evaluated once and kept in the block's slot. The slot is emptied after the body, also when a
    // Flow leaves it early, so the reference is not held longer than needed.
    Value o = object->eval(f);
    if (!o.isObject()) raise(RuntimeError::ObjectRequired);
    *f.slots[slot] = std::move(o);
    Flow flow = execBlock(body, f);
    *f.slots[slot] = Value();
    return flow;
}

Flow OnErrorStmt::exec(Frame& f) const {
    f.resumeNext = resumeNext;
    // Cleared whichever way resumeNext is being set.
    f.state->err->clear();
    return Flow::Normal;
}

Flow DimArrayStmt::exec(Frame& f) const {
    std::vector<std::int32_t> upper;
    // The bounds are evaluated before the variable's pointer is taken, and an error in one leaves
    // the variable as it was.
    for (const auto& b : bounds) upper.push_back(b->eval(f).toLong());
    Value* v = var->ref(f);
    if (redim && preserve && v->isArray()) {
        v->mutableArray().redim(upper, true);
        return Flow::Normal;
    }
    if (redim && v->isArray() && upper.empty()) raise(RuntimeError::SubscriptOutOfRange);
    *v = bounds.empty() ? Value(Array()) : Value(Array(upper));
    return Flow::Normal;
}

Flow EraseStmt::exec(Frame& f) const {
    Value* v = var->ref(f);
    if (!v->isArray()) raise(RuntimeError::TypeMismatch);
    // The elements are reset, but the array keeps its size and bounds.
    for (auto& item : v->mutableArray().items()) item = Value();
    return Flow::Normal;
}

// Names must arrive in lower case. The empty name maps to the number, which makes it the default
// member. The ids are the case labels in invoke below, so the two must change together.
int ErrObject::memberId(std::string_view name) const {
    if (name.empty() || name == "number") return 0;
    if (name == "description") return 1;
    if (name == "source") return 2;
    if (name == "clear") return 3;
    if (name == "raise") return 4;
    return -1;
}

Value ErrObject::invoke(int id, Invoke kind, std::span<Value> args) {
    bool put = kind == Invoke::Put || kind == Invoke::PutRef;
    switch (id) {
    case 0:
        if (put) {
            checkArgCount(args, 1, 1);
            number = args[0].toLong();
            return {};
        }
        checkArgCount(args, 0, 0);
        return Value::number(number);
    case 1:
        if (put) {
            checkArgCount(args, 1, 1);
            description = args[0].toString();
            return {};
        }
        checkArgCount(args, 0, 0);
        return Value(description);
    case 2:
        if (put) {
            checkArgCount(args, 1, 1);
            source = args[0].toString();
            return {};
        }
        checkArgCount(args, 0, 0);
        return Value(source);
    case 3:
        checkArgCount(args, 0, 0);
        clear();
        return {};
    case 4: {
        checkArgCount(args, 1, 5);
        long n = args[0].toLong();
        if (n == 0) raise(RuntimeError::InvalidCall);  // no error to raise
        std::string src = args.size() > 1 && !args[1].isEmpty() ? args[1].toString() : std::string(kRuntimeErrorSource);
        std::string desc = args.size() > 2 && !args[2].isEmpty() ? args[2].toString() : errorDescription(n);
        if (desc.empty()) desc = "Unknown runtime error";
        throw ScriptError(n, desc, src);
    }
    default: raise(RuntimeError::NoSuchMember);
    }
}

}  // namespace script::detail
