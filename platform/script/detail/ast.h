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

struct Expr {
    virtual ~Expr() = default;
    virtual Value eval(Frame& f) const = 0;
    // The variable this expression names (for assignment, ByRef and For); null otherwise.
    virtual Value* ref(Frame&) const { return nullptr; }
    virtual bool isVariable() const { return false; }
    // Runs the expression as a call statement.
    virtual void call(Frame& f) const { eval(f); }
    int line = 0;
    int depth = 1;  // height of the tree below, bounded so evaluation cannot exhaust the stack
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

// Runs statements in order; with On Error Resume Next a failing statement records the
// error in Err and the next one runs. Errors leave with the line of their statement.
Flow execBlock(const Block& block, Frame& f);

// A Sub or Function, or the module-level code of one addCode.
struct Proc {
    std::string name;          // as written
    bool isFunction = false;
    std::vector<bool> byRef;   // per parameter
    int slotCount = 1;         // slot 0 is the result, then the parameters, then locals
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
    void set(const component::Error& e) { number = e.number; description = e.description; source = e.source; }
    void clear() { number = 0; description.clear(); source.clear(); }
    long number = 0;
    std::string description;
    std::string source;
};

// The engine's state: globals, procedures, progids and the Err object.
struct State {
    std::deque<Value> globals;  // a deque, so compiled code may point at its elements
    std::unordered_map<std::string, std::size_t> globalIndex;  // lower-case name -> index
    std::unordered_map<std::string, Proc*> procs;              // lower-case name -> newest
    std::unordered_set<std::string> constants;                 // globals declared with Const
    std::vector<std::unique_ptr<Proc>> allProcs;               // every procedure ever added
    std::unordered_map<std::string, ObjectFactory> progIds;    // lower-case progid
    std::shared_ptr<ErrObject> err = std::make_shared<ErrObject>();
    const char* stackBase = nullptr;  // where the outermost run started, to bound recursion
    int depth = 0;
};

// Runs proc with the frame's argument slots filled by the caller; returns its result.
Value invokeProc(State& state, const Proc& proc, Value** argSlots, std::size_t argCount);
// Calls a procedure from the host: arguments by value.
Value runProc(State& state, const Proc& proc, std::vector<Value>& args);

// ---- expressions ----

struct Literal final : Expr {
    explicit Literal(Value v) : v(std::move(v)) {}
    Value eval(Frame&) const override { return v; }
    Value v;
};

struct LocalVar final : Expr {
    explicit LocalVar(int slot) : slot(slot) {}
    Value eval(Frame& f) const override;
    Value* ref(Frame& f) const override;
    bool isVariable() const override { return true; }
    int slot;
    bool undefined = false;  // an undeclared name under Option Explicit: error 500
};

struct GlobalVar final : Expr {
    explicit GlobalVar(Value* p) : p(p) {}
    Value eval(Frame&) const override { return *p; }
    Value* ref(Frame&) const override { return p; }
    bool isVariable() const override { return true; }
    Value* p;
};

// A name that is defined nowhere, under Option Explicit.
struct UndefinedVar final : Expr {
    Value eval(Frame&) const override { raise(500); }
    Value* ref(Frame&) const override { raise(500); }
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

// The three hottest operators get their own nodes, so the fast path is inlined.
struct AddExpr final : Expr { Value eval(Frame& f) const override; ExprPtr a, b; };
struct SubExpr final : Expr { Value eval(Frame& f) const override; ExprPtr a, b; };
struct MulExpr final : Expr { Value eval(Frame& f) const override; ExprPtr a, b; };

struct CompareExpr final : Expr {
    Value eval(Frame& f) const override;
    int op;
    ExprPtr a, b;
};

// ---- statements ----

// v = e, or Set v = e, for a variable v.
struct AssignVar final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr target;
    ExprPtr value;
    bool isSet = false;
};

// s = s & e: appends in place when s holds the only copy of its string.
struct AppendVar final : Stmt {
    Flow exec(Frame& f) const override;
    ExprPtr target;
    ExprPtr value;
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
    Flow exec(Frame& f) const override { e->call(f); return Flow::Normal; }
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
    bool wend = false;   // While ... Wend: Exit Do leaves the enclosing Do instead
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
