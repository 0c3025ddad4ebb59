// The compiler: tokens to the resolved tree. Names are bound while parsing: locals to frame
// slots, globals to their storage, procedures to their Proc, built-ins to their function.

#include "platform/script/detail/parser.h"

#include <unordered_set>

#include "platform/script/detail/compile_error.h"
#include "platform/script/detail/convert.h"
#include "platform/script/detail/ops.h"

namespace script::detail {

namespace {

// Bounds the parser's own recursion. A pair of parentheses costs two levels, one in parsePrimary
// and one in parseExpr. In a module-level x = ((...1...)) the block is level 1 and the outer
// expression level 2, so 49 pairs reach 100 and the 50th fails.
constexpr int kMaxNesting = 100;     // blocks and parenthesised expressions inside each other
// Needed beside kMaxNesting because the operator loops grow a tree to the left without recursing.
// In 1 + 1 + 1 ... a literal has depth 1 and each sum adds 1, so 1000 operands give depth 1000 and
// one more fails. Nodes own their children, so even destroying a tree recurses to its height.
constexpr int kMaxExprDepth = 1000;  // height of one expression's tree

// Compile-time state of one body, the module's or a procedure's. It lives on the stack of
// parseChunk or parseProc while scope_ points to it. A procedure starts with a fresh one, so loops
// and With blocks outside it are out of its reach.
struct Scope {
    Proc* proc = nullptr;
    bool module = true;
    std::string functionName;  // lower case, for a Function: its name is its result
    bool isSub = false;
    std::unordered_map<std::string, int> locals;
    // Indexed by slot. A slot made by mere use stays false until a declaration sets it, which may
    // stand further down the body than the use.
    std::vector<bool> declared;
    // Uses whose slot was still undeclared when they were parsed, settled at the end of the
    // procedure. The pointers do not own their nodes, so a node destroyed before then must first
    // be taken out with forgetUse.
    std::vector<std::pair<LocalVar*, int>> implicitUses;
    std::unordered_set<std::string> consts;
    // Loops open around the current statement. For and Do are counted apart so that Exit Do inside
    // a For inside a Do is accepted.
    int forDepth = 0;
    int doDepth = 0;
    // A stack with the innermost With last; a leading dot refers to the last entry.
    std::vector<int> withSlots;

    // Hands out the next frame slot, not yet declared. The flag and the count grow together
    // because declared is indexed by slot number.
    int newSlot() {
        declared.push_back(false);
        return proc->slotCount++;
    }
};

class Parser {
public:
    Parser(State& state, Tokens& tokens) : st_(state), toks_(tokens), t_(tokens.list) {}

    std::unique_ptr<Proc> parseChunk() {
        globalsBefore_ = st_.globals.size();
        prescan();
        auto module = std::make_unique<Proc>();
        module->name = "(module)";
        Scope scope;
        scope.proc = module.get();
        scope.module = true;
        scope_ = &scope;
        module->body = parseBlock({}, CompileError::ExpectedStatement, true);
        scope_ = nullptr;
        return module;
    }

    // Makes the chunk's procedures visible; its globals are already in place.
    void commit() {
        for (const auto& name : newConsts_) st_.constants.insert(name);
        for (auto& [name, proc] : newProcs_) {
            // A procedure of the same name from an earlier chunk loses its place in the lookup
            // table but is not removed from allProcs here, because trees compiled earlier may
            // still point to it. Moving the unique_ptr leaves the Proc at the same address, so the
            // raw pointer stored here stays good.
            st_.procs[name] = proc.get();
            st_.allProcs.push_back(std::move(proc));
        }
        newProcs_.clear();
    }

    // Takes back the globals a failed chunk declared.
    void rollback() {
        // globalSlot appends, so the chunk's globals are the tail of the container and shrinking
        // to the old size removes exactly those. The name index must lose them too, or a later
        // chunk would find an index past the end.
        for (const auto& name : newGlobals_) st_.globalIndex.erase(name);
        while (st_.globals.size() > globalsBefore_) st_.globals.pop_back();
        newGlobals_.clear();
        newProcs_.clear();
        newConsts_.clear();
    }

private:
    // ---- tokens ----
    const std::string& text(const Token& t) const { return toks_.text(t); }
    std::string spelling(const Token& t) const { return toks_.spelling(t); }
    const Value& number(const Token& t) const { return toks_.number(t); }
    const Token& tok() const { return t_[p_]; }
    const Token& peek(std::size_t k = 1) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    bool is(Tok kind) const { return tok().kind == kind; }
    bool isKw(Kw kw) const { return tok().kind == Tok::Ident && tok().kw == kw; }
    bool peekKw(Kw kw, std::size_t k = 1) const { return peek(k).kind == Tok::Ident && peek(k).kw == kw; }
    void next() {
        if (p_ + 1 < t_.size()) ++p_;
    }
    bool endOfStatement() const {
        return is(Tok::Newline) || is(Tok::Colon) || is(Tok::End) || (inlineIf_ > 0 && isKw(Kw::Else));
    }
    [[noreturn]] void fail(CompileError error) const { compileError(error, tok().line, tok().column); }
    void expect(Tok kind, CompileError error) {
        if (!is(kind)) fail(error);
        next();
    }
    void expectKw(Kw kw, CompileError error) {
        if (!isKw(kw)) fail(error);
        next();
    }
    // An identifier that may name a variable or procedure.
    const Token& identifier() {
        if (!is(Tok::Ident) || isReserved(tok().kw)) fail(CompileError::ExpectedIdentifier);
        const Token& t = tok();
        next();
        return t;
    }
    void expectEndOfStatement() {
        if (!endOfStatement()) fail(CompileError::ExpectedEndOfStatement);
    }

    struct Nest {
        explicit Nest(Parser& p) : p(p) {
            if (++p.nesting_ > kMaxNesting) p.fail(CompileError::TooManyNestedLevels);
        }
        ~Nest() { --p.nesting_; }
        Parser& p;
    };

    [[noreturn]] void unsupported(const Token& t) const {
        compileError(CompileError::NotSupported, t.line, t.column, spelling(t));
    }

    // ---- the prescan: procedure names and module-level variables, before any body ----
    void prescan() {
        bool start = true;
        bool inProc = false;
        for (std::size_t i = 0; t_[i].kind != Tok::End; ++i) {
            const Token& a = t_[i];
            if (a.kind == Tok::Newline || a.kind == Tok::Colon) {
                start = true;
                continue;
            }
            if (!start) continue;
            start = false;
            if (a.kind != Tok::Ident) continue;
            std::size_t j = i;
            if (a.kw == Kw::Public || a.kw == Kw::Private) ++j;
            const Token& b = t_[j];
            if (b.kind != Tok::Ident) continue;
            if (a.kw == Kw::End && (t_[i + 1].kw == Kw::Sub || t_[i + 1].kw == Kw::Function)) {
                inProc = false;
                continue;
            }
            if (inProc) continue;
            if (b.kw == Kw::Sub || b.kw == Kw::Function) {
                const Token& n = t_[j + 1];
                if (n.kind == Tok::Ident && !isReserved(n.kw)) {
                    if (newProcs_.count(text(n)) || globalDeclared(text(n)))
                        compileError(CompileError::NameRedefined, n.line, n.column);
                    auto proc = std::make_unique<Proc>();
                    proc->name = spelling(n);
                    proc->isFunction = b.kw == Kw::Function;
                    proc->line = n.line;
                    newProcs_[text(n)] = std::move(proc);
                }
                inProc = true;
                continue;
            }
            if (a.kw == Kw::Option && t_[i + 1].kw == Kw::Explicit) {
                optionExplicit_ = true;
                continue;
            }
            std::size_t k;
            if (b.kw == Kw::Dim || b.kw == Kw::Const || b.kw == Kw::ReDim) k = j + 1;
            else if (j > i) k = j;  // Public x, Private y
            else continue;
            if (t_[k].kw == Kw::Preserve) ++k;
            // name [(...)] [= ...] {, name ...}
            for (;;) {
                if (t_[k].kind != Tok::Ident || isReserved(t_[k].kw)) break;
                if (!newProcs_.count(text(t_[k]))) declaredNames_.insert(text(t_[k]));
                if (b.kw == Kw::Const) newConsts_.insert(text(t_[k]));
                ++k;
                int depth = 0;
                while (t_[k].kind != Tok::End && t_[k].kind != Tok::Newline && t_[k].kind != Tok::Colon) {
                    if (t_[k].kind == Tok::LParen) ++depth;
                    else if (t_[k].kind == Tok::RParen) --depth;
                    else if (t_[k].kind == Tok::Comma && depth == 0) break;
                    ++k;
                }
                if (t_[k].kind != Tok::Comma) break;
                ++k;
            }
        }
        for (const auto& name : declaredNames_) globalSlot(name);
    }

    bool globalDeclared(const std::string& name) const { return declaredNames_.count(name) > 0; }

    // Constants are read by value and cannot be assigned.
    bool isConstant(const std::string& name) const {
        // A local hides a global constant of the same name, so once the name is in locals the
        // procedure's own consts alone decide.
        if (!scope_->module && scope_->locals.count(name)) return scope_->consts.count(name) > 0;
        // prescan fills newConsts_, so a module constant counts as one even in code above its
        // Const statement.
        return newConsts_.count(name) > 0 || st_.constants.count(name) > 0;
    }

    // Puts the node inside a Paren so that the result is no longer a bare variable node. Depth and
    // line are read first because the move leaves e empty.
    ExprPtr byValue(ExprPtr e) {
        int d = e->depth, line = e->line;
        auto p = std::make_unique<Paren>(std::move(e));
        p->depth = d + 1;
        p->line = line;
        return p;
    }

    // The storage of a global, made when new.
    Value* globalSlot(const std::string& name) {
        // The pointer handed out is kept in GlobalVar nodes long after this call, so the globals
        // container must leave existing elements in place when it grows.
        auto it = st_.globalIndex.find(name);
        if (it != st_.globalIndex.end()) return &st_.globals[it->second];
        st_.globals.emplace_back();
        st_.globalIndex[name] = st_.globals.size() - 1;
        // Noted only when the name is new to the State; globals of earlier chunks must survive a
        // rollback.
        newGlobals_.push_back(name);
        return &st_.globals.back();
    }

    // Creates nothing, unlike globalSlot; null means that no global has this name so far.
    Value* findGlobal(const std::string& name) {
        auto it = st_.globalIndex.find(name);
        return it == st_.globalIndex.end() ? nullptr : &st_.globals[it->second];
    }

    const Proc* findProc(const std::string& name) const {
        // The chunk's own procedures come first, as they replace older ones of the same name at
        // commit.
        auto n = newProcs_.find(name);
        if (n != newProcs_.end()) return n->second.get();
        auto o = st_.procs.find(name);
        return o == st_.procs.end() ? nullptr : o->second;
    }

    // ---- names ----

    // A local of the current procedure, declared (Dim, parameter) or not.
    ExprPtr localRef(int slot, bool implicit) {
        auto v = std::make_unique<LocalVar>(slot);
        if (implicit && !scope_->declared[static_cast<std::size_t>(slot)])
            scope_->implicitUses.emplace_back(v.get(), slot);
        return v;
    }

    int declareLocal(const Token& name) {
        auto it = scope_->locals.find(text(name));
        int slot;
        if (it == scope_->locals.end()) {
            slot = scope_->newSlot();
            scope_->locals[text(name)] = slot;
        } else {
            slot = it->second;
        }
        scope_->declared[static_cast<std::size_t>(slot)] = true;
        return slot;
    }

    // Declares a variable in the current scope (Dim, Const, ReDim) and returns it.
    ExprPtr declareVar(const Token& name) {
        if (scope_->module) {
            if (findProc(text(name))) compileError(CompileError::NameRedefined, name.line, name.column);
            return std::make_unique<GlobalVar>(globalSlot(text(name)));
        }
        if (text(name) == scope_->functionName) compileError(CompileError::NameRedefined, name.line, name.column);
        return std::make_unique<LocalVar>(declareLocal(name));
    }

    // The variable a name stands for when it is assigned or looped over; null when it names
    // something else (a procedure, a built-in).
    ExprPtr variable(const Token& name) {
        if (isConstant(text(name))) return nullptr;
        if (!scope_->module) {
            if (!scope_->functionName.empty() && text(name) == scope_->functionName)
                return std::make_unique<LocalVar>(0);
            auto it = scope_->locals.find(text(name));
            if (it != scope_->locals.end()) return localRef(it->second, true);
        }
        if (Value* g = findGlobal(text(name))) return std::make_unique<GlobalVar>(g);
        if (findProc(text(name)) || findBuiltin(text(name)) || text(name) == "err") return nullptr;
        Value c;
        if (findConstant(text(name), c)) return nullptr;
        // A name never declared: a new variable, unless Option Explicit forbids it.
        if (scope_->module) {
            if (optionExplicit_) return std::make_unique<UndefinedVar>();
            return std::make_unique<GlobalVar>(globalSlot(text(name)));
        }
        int slot = scope_->newSlot();
        scope_->locals[text(name)] = slot;
        auto v = std::make_unique<LocalVar>(slot);
        scope_->implicitUses.emplace_back(v.get(), slot);
        return v;
    }

    static int depthOf(const ExprList& list) {
        int d = 0;
        for (const auto& e : list) d = std::max(d, e->depth);
        return d;
    }

    template <typename T>
    ExprPtr finish(std::unique_ptr<T> node, int line, int childDepth) {
        node->line = line;
        node->depth = childDepth + 1;
        if (node->depth > kMaxExprDepth) fail(CompileError::ExpressionTooComplex);
        return node;
    }

    // name or name(args) in an expression, resolved.
    ExprPtr resolve(const Token& name, ExprList args, bool hasArgs) {
        int d = depthOf(args);
        if (!scope_->module) {
            bool own = !scope_->functionName.empty() && text(name) == scope_->functionName;
            if (own && !hasArgs) return finish(std::make_unique<LocalVar>(0), name.line, 0);
            auto it = scope_->locals.find(text(name));
            if (!own && it != scope_->locals.end()) {
                ExprPtr v = localRef(it->second, true);
                if (scope_->consts.count(text(name))) v = byValue(std::move(v));
                if (!hasArgs) return v;
                return index(std::move(v), std::move(args), name.line);
            }
        }
        if (Value* g = findGlobal(text(name))) {
            ExprPtr v = std::make_unique<GlobalVar>(g);
            if (isConstant(text(name))) v = byValue(std::move(v));
            if (!hasArgs) return v;
            return index(std::move(v), std::move(args), name.line);
        }
        if (const Proc* proc = findProc(text(name))) {
            auto call = std::make_unique<ProcCall>();
            call->proc = proc;
            call->args = std::move(args);
            return finish(std::move(call), name.line, d);
        }
        if (!hasArgs) {
            Value c;
            if (findConstant(text(name), c)) return finish(std::make_unique<Literal>(std::move(c)), name.line, 0);
            if (text(name) == "err") return finish(std::make_unique<ErrRef>(), name.line, 0);
        }
        if (const Builtin* b = findBuiltin(text(name))) {
            auto call = std::make_unique<BuiltinCall>();
            call->fn = b;
            call->args = std::move(args);
            return finish(std::move(call), name.line, d);
        }
        if (isUnsupportedBuiltin(text(name))) unsupported(name);
        ExprPtr v = variable(name);
        if (!v) fail(CompileError::SyntaxError);
        if (!hasArgs) return v;
        return index(std::move(v), std::move(args), name.line);
    }

    // Functions of the full language that this engine leaves out: using one is a compile
    // error that names it, rather than a silent new variable.
    static bool isUnsupportedBuiltin(const std::string& name) {
        static const std::unordered_set<std::string> names = {"msgbox",
                                                              "inputbox",
                                                              "eval",
                                                              "execute",
                                                              "executeglobal",
                                                              "getobject",
                                                              "filter",
                                                              "formatnumber",
                                                              "formatcurrency",
                                                              "formatpercent",
                                                              "formatdatetime",
                                                              "dateadd",
                                                              "datediff",
                                                              "datepart",
                                                              "datevalue",
                                                              "timevalue",
                                                              "monthname",
                                                              "weekdayname",
                                                              "ccur",
                                                              "escape",
                                                              "unescape",
                                                              "ascb",
                                                              "chrb",
                                                              "lenb",
                                                              "leftb",
                                                              "rightb",
                                                              "midb",
                                                              "instrb",
                                                              "rgb",
                                                              "loadpicture",
                                                              "setlocale",
                                                              "getlocale",
                                                              "scriptengine",
                                                              "scriptenginemajorversion",
                                                              "scriptengineminorversion",
                                                              "scriptenginebuildversion"};
        return names.count(name) > 0;
    }

    // Builds base(args). Both depths are read before the moves empty base and args.
    ExprPtr index(ExprPtr base, ExprList args, int line) {
        auto e = std::make_unique<IndexExpr>();
        int d = std::max(base->depth, depthOf(args));
        e->base = std::move(base);
        e->args = std::move(args);
        return finish(std::move(e), line, d);
    }

    // ---- expressions ----

    ExprList parseParenArgs() {
        Nest nest(*this);
        expect(Tok::LParen, CompileError::ExpectedOpenParen);
        ExprList args;
        if (is(Tok::RParen)) {
            next();
            return args;
        }
        for (;;) {
            args.push_back(parseExpr());
            if (is(Tok::Comma)) {
                next();
                continue;
            }
            break;
        }
        expect(Tok::RParen, CompileError::ExpectedCloseParen);
        return args;
    }

    // A chain: name(args).member(args)... or .member... inside With.
    ExprPtr parseChain() {
        ExprPtr node;
        const Token& head = tok();
        if (is(Tok::Dot)) {
            if (scope_->withSlots.empty()) fail(CompileError::UnqualifiedReference);
            node = finish(std::make_unique<LocalVar>(scope_->withSlots.back()), head.line, 0);
        } else {
            const Token& name = identifier();
            if (is(Tok::LParen)) {
                ExprList args = parseParenArgs();
                node = resolve(name, std::move(args), true);
            } else {
                node = resolve(name, {}, false);
            }
        }
        return parseChainTail(std::move(node));
    }

    ExprPtr parseChainTail(ExprPtr node) {
        for (;;) {
            if (is(Tok::Dot)) {
                next();
                if (!is(Tok::Ident)) fail(CompileError::ExpectedIdentifier);
                const Token& m = tok();
                next();
                auto e = std::make_unique<MemberExpr>();
                e->name = text(m);
                if (is(Tok::LParen)) e->args = parseParenArgs();
                int d = std::max(node->depth, depthOf(e->args));
                e->object = std::move(node);
                node = finish(std::move(e), m.line, d);
            } else if (is(Tok::LParen) && !dynamic_cast<Literal*>(node.get())) {
                int line = tok().line;
                ExprList args = parseParenArgs();
                if (auto* m = dynamic_cast<MemberExpr*>(node.get()); m && m->args.empty()) {
                    // obj.name (args): the arguments of the member itself.
                    m->args = std::move(args);
                    m->depth = std::max(m->depth, depthOf(m->args) + 1);
                    continue;
                }
                node = index(std::move(node), std::move(args), line);
            } else {
                return node;
            }
        }
    }

    ExprPtr parseExpr() {
        Nest nest(*this);
        return parseImp();
    }

    template <typename Next>
    ExprPtr binaryLoop(Next nextLevel, Kw kw, Value (*fn)(const Value&, const Value&)) {
        // Groups to the left: a Or b Or c becomes (a Or b) Or c. The operands come from the next
        // tighter level, and the operator function takes two finished values, so it cannot itself
        // skip the right one.
        ExprPtr a = (this->*nextLevel)();
        while (isKw(kw)) {
            int line = tok().line;
            next();
            ExprPtr b = (this->*nextLevel)();
            a = binary(fn, std::move(a), std::move(b), line);
        }
        return a;
    }

    ExprPtr binary(Value (*fn)(const Value&, const Value&), ExprPtr a, ExprPtr b, int line) {
        auto e = std::make_unique<Binary>();
        int d = std::max(a->depth, b->depth);
        e->fn = fn;
        e->a = std::move(a);
        e->b = std::move(b);
        return finish(std::move(e), line, d);
    }

    template <typename T>
    ExprPtr pair(ExprPtr a, ExprPtr b, int line) {
        auto e = std::make_unique<T>();
        int d = std::max(a->depth, b->depth);
        // A quotient is never an integer: evaluating it as one would only be wasted.
        e->pure = a->pure && b->pure && !std::is_same_v<T, DivExpr>;
        e->a = Operand(std::move(a));
        e->b = Operand(std::move(b));
        if constexpr (requires { e->pureTree; })
            e->pureTree = e->pure && (e->a.kind >= Operand::kPure || e->b.kind >= Operand::kPure);
        return finish(std::move(e), line, d);
    }

    // Each level calls the next tighter one, so the chain of calls is the precedence table: Imp
    // binds loosest, then Eqv, Xor, Or, And, Not, the comparisons, &, + and -, Mod, \, * and /,
    // the sign, and ^ tightest.
    ExprPtr parseImp() { return binaryLoop(&Parser::parseEqv, Kw::Imp, opImp); }
    ExprPtr parseEqv() { return binaryLoop(&Parser::parseXor, Kw::Eqv, opEqv); }
    ExprPtr parseXor() { return binaryLoop(&Parser::parseOr, Kw::Xor, opXor); }
    ExprPtr parseOr() { return binaryLoop(&Parser::parseAnd, Kw::Or, opOr); }
    ExprPtr parseAnd() { return binaryLoop(&Parser::parseNot, Kw::And, opAnd); }

    ExprPtr parseNot() {
        if (isKw(Kw::Not)) {
            // Not recurses into itself, so a long run of Not words has to count against the
            // nesting limit.
            Nest nest(*this);
            int line = tok().line;
            next();
            // The operand reaches down to the comparisons, so Not a = b means Not (a = b), while
            // Not a And b means (Not a) And b.
            ExprPtr a = parseNot();
            return unary(opNot, std::move(a), line);
        }
        return parseCompare();
    }

    ExprPtr unary(Value (*fn)(const Value&), ExprPtr a, int line) {
        auto e = std::make_unique<Unary>();
        int d = a->depth;
        e->fn = fn;
        e->a = std::move(a);
        return finish(std::move(e), line, d);
    }

    ExprPtr parseCompare() {
        ExprPtr a = parseConcat();
        for (;;) {
            int op;
            switch (tok().kind) {
            case Tok::Eq: op = kEq; break;
            case Tok::Ne: op = kNe; break;
            case Tok::Lt: op = kLt; break;
            case Tok::Gt: op = kGt; break;
            case Tok::Le: op = kLe; break;
            case Tok::Ge: op = kGe; break;
            default:
                if (isKw(Kw::Is)) {
                    int line = tok().line;
                    next();
                    ExprPtr b = parseConcat();
                    a = binary(opIs, std::move(a), std::move(b), line);
                    continue;
                }
                return a;
            }
            int line = tok().line;
            next();
            // => and =< are the same as >= and <=.
            if (op == kEq && is(Tok::Gt)) {
                op = kGe;
                next();
            } else if (op == kEq && is(Tok::Lt)) {
                op = kLe;
                next();
            }
            ExprPtr b = parseConcat();
            auto e = std::make_unique<CompareExpr>();
            int d = std::max(a->depth, b->depth);
            e->op = op;
            e->pureOperands = a->pure && b->pure;
            e->a = Operand(std::move(a));
            e->b = Operand(std::move(b));
            a = finish(std::move(e), line, d);
        }
    }

    // Binds looser than + and -, so "a" & 1 + 2 joins "a" with 3. The left-leaning chain built
    // here is the shape assignVar looks for when it turns s = s & e into an append.
    ExprPtr parseConcat() {
        ExprPtr a = parseAdd();
        while (is(Tok::Amp)) {
            int line = tok().line;
            next();
            ExprPtr b = parseAdd();
            a = binary(opConcat, std::move(a), std::move(b), line);
        }
        return a;
    }

    ExprPtr parseAdd() {
        ExprPtr a = parseMod();
        while (is(Tok::Plus) || is(Tok::Minus)) {
            bool plus = is(Tok::Plus);
            int line = tok().line;
            next();
            ExprPtr b = parseMod();
            a = plus ? pair<AddExpr>(std::move(a), std::move(b), line)
                     : pair<SubExpr>(std::move(a), std::move(b), line);
        }
        return a;
    }

    ExprPtr parseMod() {
        ExprPtr a = parseIntDiv();
        while (isKw(Kw::Mod)) {
            int line = tok().line;
            next();
            ExprPtr b = parseIntDiv();
            a = pair<ModExpr>(std::move(a), std::move(b), line);
        }
        return a;
    }

    ExprPtr parseIntDiv() {
        ExprPtr a = parseMul();
        while (is(Tok::Backslash)) {
            int line = tok().line;
            next();
            ExprPtr b = parseMul();
            a = pair<IntDivExpr>(std::move(a), std::move(b), line);
        }
        return a;
    }

    ExprPtr parseMul() {
        ExprPtr a = parseUnary();
        while (is(Tok::Star) || is(Tok::Slash)) {
            bool mul = is(Tok::Star);
            int line = tok().line;
            next();
            ExprPtr b = parseUnary();
            a = mul ? pair<MulExpr>(std::move(a), std::move(b), line) : pair<DivExpr>(std::move(a), std::move(b), line);
        }
        return a;
    }

    ExprPtr parseUnary() {
        if (is(Tok::Minus) || is(Tok::Plus)) {
            // Signs recurse as well, so a run such as - - - x is held to the nesting limit.
            Nest nest(*this);
            bool minus = is(Tok::Minus);
            int line = tok().line;
            next();
            ExprPtr a = parseUnary();
            // A leading plus leaves no node behind.
            if (!minus) return a;
            // Negative literals fold into constants.
            if (auto* lit = dynamic_cast<Literal*>(a.get()); lit && lit->v.isNumeric() && lit->v.type() != Type::Date)
                return finish(std::make_unique<Literal>(opNeg(lit->v)), line, 0);
            // Dates, non-numeric literals and everything that is not a literal are negated at run
            // time. The operand may already be a power: -2 ^ 2 arrives here as 2 ^ 2 under the
            // sign, which gives -4.
            return unary(opNeg, std::move(a), line);
        }
        return parsePow();
    }

    // Groups to the left, so 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64.
    ExprPtr parsePow() {
        ExprPtr a = parsePrimary();
        while (is(Tok::Caret)) {
            int line = tok().line;
            next();
            ExprPtr b;
            if (is(Tok::Minus) || is(Tok::Plus)) b = parseUnary();  // 2 ^ -1
            else b = parsePrimary();
            a = binary(opPow, std::move(a), std::move(b), line);
        }
        return a;
    }

    ExprPtr parsePrimary() {
        const Token& t = tok();
        switch (t.kind) {
        case Tok::Number:
        case Tok::DateLit: {
            next();
            return finish(std::make_unique<Literal>(number(t)), t.line, 0);
        }
        case Tok::String: {
            next();
            return finish(std::make_unique<Literal>(Value(text(t))), t.line, 0);
        }
        case Tok::LParen: {
            Nest nest(*this);
            next();
            ExprPtr e = parseExpr();
            expect(Tok::RParen, CompileError::ExpectedCloseParen);
            if (e->isVariable()) {
                int d = e->depth;
                return finish(std::make_unique<Paren>(std::move(e)), t.line, d);
            }
            return e;
        }
        case Tok::Dot: return parseChain();
        case Tok::Ident:
            switch (t.kw) {
            case Kw::True: next(); return finish(std::make_unique<Literal>(Value(true)), t.line, 0);
            case Kw::False: next(); return finish(std::make_unique<Literal>(Value(false)), t.line, 0);
            case Kw::Empty: next(); return finish(std::make_unique<Literal>(Value()), t.line, 0);
            case Kw::Null: next(); return finish(std::make_unique<Literal>(Value::null()), t.line, 0);
            case Kw::Nothing: next(); return finish(std::make_unique<Literal>(Value::nothing()), t.line, 0);
            case Kw::New:
            case Kw::Me: unsupported(t);
            case Kw::Not: return parseNot();  // an operand: a < Not b
            default: break;
            }
            if (isReserved(t.kw)) fail(CompileError::ExpectedExpression);
            return parseChain();
        default: fail(CompileError::ExpectedExpression);
        }
    }

    // ---- statements ----

    bool blockEnd() const {
        if (is(Tok::End)) return true;
        if (!is(Tok::Ident)) return false;
        switch (tok().kw) {
        case Kw::End:
        case Kw::Next:
        case Kw::Loop:
        case Kw::Wend:
        case Kw::Else:
        case Kw::ElseIf:
        case Kw::Case: return true;
        default: return false;
        }
    }

    // Statements up to one of the stop keywords (left unconsumed). Another block end, or
    // the end of the text where a stop keyword was due, is the expected error. With
    // dropParsed (the blocks of modules and procedures, whose callers keep no token) the
    // tokens of each statement go once it is compiled: a large script then never holds its
    // tokens and its tree in full together.
    Block parseBlock(std::initializer_list<Kw> stops, CompileError expected, bool dropParsed = false) {
        Nest nest(*this);
        Block block;
        for (;;) {
            while (is(Tok::Newline) || is(Tok::Colon)) next();
            if (is(Tok::End)) {
                if (stops.size() == 0) return block;
                fail(expected);
            }
            if (is(Tok::Ident))
                for (Kw k : stops)
                    if (tok().kw == k) return block;
            if (blockEnd()) fail(expected);
            parseStatement(block);
            expectEndOfStatement();
            if (dropParsed) {
                t_.erase(t_.begin(), t_.begin() + static_cast<std::ptrdiff_t>(p_));
                p_ = 0;
            }
        }
    }

    void add(Block& block, StmtPtr s, int line) {
        s->line = line;
        block.push_back(std::move(s));
    }

    void parseStatement(Block& block) {
        const Token& t = tok();
        int line = t.line;
        if (is(Tok::Dot)) {
            parseAssignOrCall(block, false);
            return;
        }
        if (!is(Tok::Ident)) fail(CompileError::ExpectedStatement);
        switch (t.kw) {
        case Kw::Dim:
            next();
            parseDim(block);
            return;
        case Kw::Public:
        case Kw::Private:
            if (!scope_->module) fail(CompileError::ExpectedStatement);
            next();
            if (isKw(Kw::Sub) || isKw(Kw::Function)) {
                parseProc();
                return;
            }
            if (isKw(Kw::Const)) {
                next();
                parseConst(block);
                return;
            }
            if (isKw(Kw::Dim)) next();
            parseDim(block);
            return;
        case Kw::Const:
            next();
            parseConst(block);
            return;
        case Kw::ReDim:
            next();
            parseReDim(block);
            return;
        case Kw::Sub:
        case Kw::Function:
            if (!scope_->module || nesting_ > 1) fail(CompileError::ExpectedStatement);
            parseProc();
            return;
        case Kw::If: parseIf(block); return;
        case Kw::For: parseFor(block); return;
        case Kw::Do: parseDo(block); return;
        case Kw::While: parseWhile(block); return;
        case Kw::Select: parseSelect(block); return;
        case Kw::With: parseWith(block); return;
        case Kw::Exit: parseExit(block); return;
        case Kw::On: parseOnError(block); return;
        case Kw::Set:
            next();
            parseAssignOrCall(block, true);
            return;
        case Kw::Let:
            next();
            parseAssignOrCall(block, false);
            return;
        case Kw::Call: {
            next();
            ExprPtr e = parseChain();
            auto s = std::make_unique<CallStmt>();
            s->e = std::move(e);
            add(block, std::move(s), line);
            return;
        }
        case Kw::Option:
            next();
            expectKw(Kw::Explicit, CompileError::SyntaxError);
            if (!scope_->module) fail(CompileError::ExpectedStatement);
            return;
        case Kw::Erase: {
            next();
            const Token& name = identifier();
            ExprPtr v = variable(name);
            if (!v) fail(CompileError::ExpectedIdentifier);
            auto s = std::make_unique<EraseStmt>();
            s->var = std::move(v);
            add(block, std::move(s), line);
            return;
        }
        case Kw::Class:
        case Kw::Property:
        case Kw::GoTo:
        case Kw::Stop:
        case Kw::Get:
        case Kw::New:
        case Kw::Me: unsupported(t);
        default:
            if (isReserved(t.kw)) fail(CompileError::ExpectedStatement);
            parseAssignOrCall(block, false);
        }
    }

    // Assignment (v = e, obj.p = e, a(i) = e, with Set or without) or a call statement.
    void parseAssignOrCall(Block& block, bool isSet) {
        int line = tok().line;
        // name args...: a call without parentheses, or name = e.
        if (is(Tok::Ident) && peek().kind != Tok::LParen && peek().kind != Tok::Dot) {
            const Token& name = identifier();
            if (is(Tok::Eq)) {
                next();
                ExprPtr target = variable(name);
                if (!target) compileError(CompileError::IllegalAssignment, name.line, name.column);
                ExprPtr value = parseExpr();
                assignVar(block, std::move(target), std::move(value), isSet, line);
                return;
            }
            if (isSet) fail(CompileError::ExpectedEquals);
            ExprList args;
            if (!endOfStatement()) args = parseArgList();
            bool hasArgs = !args.empty();
            ExprPtr call = resolve(name, std::move(args), hasArgs);
            addCall(block, std::move(call), line);
            return;
        }
        ExprPtr target = parseChain();
        if (is(Tok::Eq)) {
            next();
            ExprPtr value = parseExpr();
            if (target->isVariable()) {
                assignVar(block, std::move(target), std::move(value), isSet, line);
                return;
            }
            if (auto* m = dynamic_cast<MemberExpr*>(target.get())) {
                auto s = std::make_unique<AssignMember>();
                target.release();
                s->member.reset(m);
                s->value = std::move(value);
                s->isSet = isSet;
                add(block, std::move(s), line);
                return;
            }
            if (auto* ix = dynamic_cast<IndexExpr*>(target.get())) {
                auto s = std::make_unique<AssignIndex>();
                s->base = std::move(ix->base);
                s->args = std::move(ix->args);
                s->value = std::move(value);
                s->isSet = isSet;
                add(block, std::move(s), line);
                return;
            }
            compileError(CompileError::IllegalAssignment, line, 0);
        }
        if (isSet) fail(CompileError::ExpectedEquals);
        if (!endOfStatement()) {
            // obj.Method a, b  or  Foo (a), b
            ExprList* list = nullptr;
            if (auto* m = dynamic_cast<MemberExpr*>(target.get())) list = &m->args;
            else if (auto* c = dynamic_cast<ProcCall*>(target.get())) list = &c->args;
            else if (auto* b = dynamic_cast<BuiltinCall*>(target.get())) list = &b->args;
            else if (auto* ix = dynamic_cast<IndexExpr*>(target.get())) list = &ix->args;
            if (!list) fail(CompileError::ExpectedEndOfStatement);
            if (list->empty()) {
                *list = parseArgList();
            } else if (list->size() == 1 && is(Tok::Comma)) {
                parenthesiseFirst(*list);
                next();
                ExprList rest = parseArgList();
                for (auto& e : rest) list->push_back(std::move(e));
            } else {
                fail(CompileError::ExpectedEndOfStatement);
            }
            target->depth = std::max(target->depth, depthOf(*list) + 1);
        } else if (auto* c = dynamic_cast<ProcCall*>(target.get()); c && c->args.size() == 1) {
            parenthesiseFirst(c->args);
        }
        addCall(block, std::move(target), line);
    }

    ExprList parseArgList() {
        ExprList args;
        for (;;) {
            args.push_back(parseExpr());
            if (!is(Tok::Comma)) break;
            next();
        }
        return args;
    }

    void addCall(Block& block, ExprPtr e, int line) {
        auto s = std::make_unique<CallStmt>();
        s->e = std::move(e);
        add(block, std::move(s), line);
    }

    void assignVar(Block& block, ExprPtr target, ExprPtr value, bool isSet, int line) {
        // s = s & e appends in place.
        if (!isSet) {
            // s = s & a & b & c: the chain nests to the left, with s at its bottom.
            std::vector<Binary*> chain;
            for (Expr* e = value.get();;) {
                auto* b = dynamic_cast<Binary*>(e);
                if (!b || b->fn != opConcat) break;
                chain.push_back(b);
                e = b->a.get();
            }
            if (!chain.empty() && sameVar(*target, *chain.back()->a)) {
                forgetUse(chain.back()->a.get());  // the node goes; the target stands for the same slot
                auto s = std::make_unique<AppendVar>();
                s->target = std::move(target);
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) s->pieces.push_back(std::move((*it)->b));
                add(block, std::move(s), line);
                return;
            }
        }
        if (!isSet && dynamic_cast<LocalVar*>(target.get())) {
            if (StmtPtr s = assignLocalOf<AddExpr, SubExpr, MulExpr, DivExpr, ModExpr, IntDivExpr>(target, value)) {
                add(block, std::move(s), line);
                return;
            }
            auto s = std::make_unique<AssignLocal>();
            s->target.reset(static_cast<LocalVar*>(target.release()));
            s->value = std::move(value);
            add(block, std::move(s), line);
            return;
        }
        auto s = std::make_unique<AssignVar>();
        s->target = std::move(target);
        s->value = std::move(value);
        s->isSet = isSet;
        add(block, std::move(s), line);
    }

    // v = a op b for a local v and an operator of Ops: a statement that evaluates the
    // operator in place; null (nothing moved) for any other value.
    template <typename Op, typename... Ops>
    StmtPtr assignLocalOf(ExprPtr& target, ExprPtr& value) {
        if (auto* o = dynamic_cast<Op*>(value.get())) {
            if constexpr (requires { o->pureTree; }) {
                if (o->pureTree) {
                    auto s = std::make_unique<AssignLocalTree<Op>>();
                    s->target.reset(static_cast<LocalVar*>(target.release()));
                    s->op.reset(static_cast<Op*>(value.release()));
                    return s;
                }
            }
            auto s = std::make_unique<AssignLocalOf<Op>>();
            s->target.reset(static_cast<LocalVar*>(target.release()));
            s->op.reset(static_cast<Op*>(value.release()));
            return s;
        }
        if constexpr (sizeof...(Ops) > 0) return assignLocalOf<Ops...>(target, value);
        else return nullptr;
    }

    void forgetUse(const Expr* e) {
        auto& uses = scope_->implicitUses;
        for (auto it = uses.begin(); it != uses.end();) it = it->first == e ? uses.erase(it) : it + 1;
    }

    // Equal when both are locals of the same slot or both are globals with the same storage. Other
    // nodes, such as a Paren or an UndefinedVar, never match.
    static bool sameVar(const Expr& a, const Expr& b) {
        auto* la = dynamic_cast<const LocalVar*>(&a);
        auto* lb = dynamic_cast<const LocalVar*>(&b);
        if (la && lb) return la->slot == lb->slot && !la->undefined;
        auto* ga = dynamic_cast<const GlobalVar*>(&a);
        auto* gb = dynamic_cast<const GlobalVar*>(&b);
        return ga && gb && ga->p == gb->p;
    }

    void parseDim(Block& block) {
        for (;;) {
            const Token& name = identifier();
            int line = name.line;
            ExprPtr var = declareVar(name);
            if (is(Tok::LParen)) {
                next();
                auto s = std::make_unique<DimArrayStmt>();
                if (!is(Tok::RParen)) {
                    for (;;) {
                        s->bounds.push_back(parseExpr());
                        if (!is(Tok::Comma)) break;
                        next();
                    }
                }
                expect(Tok::RParen, CompileError::ExpectedCloseParen);
                s->var = std::move(var);
                add(block, std::move(s), line);
            }
            if (!is(Tok::Comma)) return;
            next();
        }
    }

    void parseReDim(Block& block) {
        bool preserve = false;
        if (isKw(Kw::Preserve)) {
            preserve = true;
            next();
        }
        for (;;) {
            const Token& name = identifier();
            ExprPtr var;
            if (!scope_->module && !scope_->locals.count(text(name)) && !findGlobal(text(name))) var = declareVar(name);
            else var = variable(name);
            if (!var) fail(CompileError::ExpectedIdentifier);
            auto s = std::make_unique<DimArrayStmt>();
            s->redim = true;
            s->preserve = preserve;
            expect(Tok::LParen, CompileError::ExpectedOpenParen);
            for (;;) {
                s->bounds.push_back(parseExpr());
                if (!is(Tok::Comma)) break;
                next();
            }
            expect(Tok::RParen, CompileError::ExpectedCloseParen);
            s->var = std::move(var);
            add(block, std::move(s), name.line);
            if (!is(Tok::Comma)) return;
            next();
        }
    }

    void parseConst(Block& block) {
        for (;;) {
            const Token& name = identifier();
            expect(Tok::Eq, CompileError::ExpectedEquals);
            ExprPtr value = parseExpr();
            ExprPtr var = declareVar(name);
            assignVar(block, std::move(var), std::move(value), false, name.line);
            if (!scope_->module) scope_->consts.insert(text(name));
            if (!is(Tok::Comma)) return;
            next();
        }
    }

    void parseProc() {
        bool isFunction = isKw(Kw::Function);
        next();
        const Token& name = identifier();
        auto it = newProcs_.find(text(name));
        if (it == newProcs_.end()) fail(CompileError::SyntaxError);
        Proc* proc = it->second.get();
        if (!proc->body.empty() || procParsed_.count(proc))
            compileError(CompileError::NameRedefined, name.line, name.column);
        procParsed_.insert(proc);
        Scope scope;
        scope.proc = proc;
        scope.module = false;
        scope.isSub = !isFunction;
        if (isFunction) scope.functionName = text(name);
        scope.declared.push_back(true);  // slot 0: the result
        Scope* outer = scope_;
        scope_ = &scope;
        if (is(Tok::LParen)) {
            next();
            if (!is(Tok::RParen)) {
                for (;;) {
                    bool byRef = true;
                    if (isKw(Kw::ByVal)) {
                        byRef = false;
                        next();
                    } else if (isKw(Kw::ByRef)) next();
                    const Token& param = identifier();
                    if (scope.locals.count(text(param)) || text(param) == scope.functionName)
                        compileError(CompileError::NameRedefined, param.line, param.column);
                    if (is(Tok::LParen)) {
                        next();
                        expect(Tok::RParen, CompileError::ExpectedCloseParen);
                    }
                    declareLocal(param);
                    proc->byRef.push_back(byRef);
                    if (!is(Tok::Comma)) break;
                    next();
                }
            }
            expect(Tok::RParen, CompileError::ExpectedCloseParen);
        }
        expectEndOfStatement();
        const CompileError expected = isFunction ? CompileError::ExpectedEndFunction : CompileError::ExpectedEndSub;
        proc->body = parseBlock({Kw::End}, expected, true);
        endBlock(isFunction ? Kw::Function : Kw::Sub, expected);
        for (auto& [var, slot] : scope.implicitUses)
            if (optionExplicit_ && !scope.declared[static_cast<std::size_t>(slot)]) var->undefined = true;
        scope_ = outer;
    }

    ExprPtr condition() { return parseExpr(); }

    // End Sub, End If, ...: a different second word is reported at the End.
    void endBlock(Kw second, CompileError expected) {
        if (!peekKw(second)) fail(expected);
        next();
        next();
    }

    // Without Call, the parentheses around a single argument are an expression's: a
    // variable in them is passed by value.
    static void parenthesiseFirst(ExprList& args) {
        // Other arguments are left alone, since a call or an operator result is not a variable.
        if (!args.empty() && args[0]->isVariable()) {
            int d = args[0]->depth;
            int line = args[0]->line;
            args[0] = std::make_unique<Paren>(std::move(args[0]));
            args[0]->depth = d + 1;
            args[0]->line = line;
        }
    }

    void parseIf(Block& block) {
        int line = tok().line;
        next();
        auto s = std::make_unique<IfStmt>();
        ExprPtr cond = condition();
        expectKw(Kw::Then, CompileError::ExpectedThen);
        if (!is(Tok::Newline) && !is(Tok::End)) {
            // The one-line form: If c Then s1: s2 Else s3
            if (is(Tok::Colon)) next();
            ++inlineIf_;
            Block then = parseInline();
            Block otherwise;
            if (isKw(Kw::Else)) {
                next();
                otherwise = parseInline();
            }
            --inlineIf_;
            s->branches.emplace_back(std::move(cond), std::move(then));
            s->otherwise = std::move(otherwise);
            add(block, std::move(s), line);
            return;
        }
        Block body = parseBlock({Kw::ElseIf, Kw::Else, Kw::End}, CompileError::ExpectedEndIf);
        s->branches.emplace_back(std::move(cond), std::move(body));
        for (;;) {
            if (isKw(Kw::ElseIf)) {
                next();
                ExprPtr c = condition();
                expectKw(Kw::Then, CompileError::ExpectedThen);
                Block b = parseBlock({Kw::ElseIf, Kw::Else, Kw::End}, CompileError::ExpectedEndIf);
                s->branches.emplace_back(std::move(c), std::move(b));
                continue;
            }
            if (isKw(Kw::Else)) {
                next();
                s->otherwise = parseBlock({Kw::End}, CompileError::ExpectedEndIf);
            }
            break;
        }
        endBlock(Kw::If, CompileError::ExpectedEndIf);
        add(block, std::move(s), line);
    }

    Block parseInline() {
        Nest nest(*this);
        Block b;
        for (;;) {
            if (is(Tok::Newline) || is(Tok::End) || isKw(Kw::Else)) break;
            parseStatement(b);
            if (is(Tok::Colon)) {
                next();
                continue;
            }
            break;
        }
        expectEndOfStatement();
        return b;
    }

    ExprPtr loopVariable() {
        const Token& name = identifier();
        ExprPtr v = variable(name);
        if (!v || !v->isVariable()) compileError(CompileError::InvalidForVariable, name.line, name.column);
        return v;
    }

    void parseFor(Block& block) {
        int line = tok().line;
        next();
        if (isKw(Kw::Each)) {
            next();
            auto s = std::make_unique<ForEachStmt>();
            s->var = loopVariable();
            expectKw(Kw::In, CompileError::ExpectedIn);
            s->collection = parseExpr();
            expectEndOfStatement();
            ++scope_->forDepth;
            s->body = parseBlock({Kw::Next}, CompileError::ExpectedNext);
            --scope_->forDepth;
            next();
            if (is(Tok::Ident) && !isReserved(tok().kw)) next();
            add(block, std::move(s), line);
            return;
        }
        auto s = std::make_unique<ForStmt>();
        s->var = loopVariable();
        expect(Tok::Eq, CompileError::ExpectedEquals);
        s->from = parseExpr();
        expectKw(Kw::To, CompileError::ExpectedTo);
        s->to = parseExpr();
        if (isKw(Kw::Step)) {
            next();
            s->step = parseExpr();
        }
        expectEndOfStatement();
        ++scope_->forDepth;
        s->body = parseBlock({Kw::Next}, CompileError::ExpectedNext);
        --scope_->forDepth;
        next();
        if (is(Tok::Ident) && !isReserved(tok().kw)) next();  // Next i
        add(block, std::move(s), line);
    }

    void parseDo(Block& block) {
        int line = tok().line;
        next();
        auto s = std::make_unique<DoStmt>();
        if (isKw(Kw::While) || isKw(Kw::Until)) {
            s->until = isKw(Kw::Until);
            next();
            s->cond = parseExpr();
        }
        expectEndOfStatement();
        ++scope_->doDepth;
        s->body = parseBlock({Kw::Loop}, CompileError::ExpectedLoop);
        --scope_->doDepth;
        next();  // Loop
        if (isKw(Kw::While) || isKw(Kw::Until)) {
            if (s->cond) fail(CompileError::ExpectedEndOfStatement);
            s->until = isKw(Kw::Until);
            next();
            s->cond = parseExpr();
            s->testFirst = false;
        }
        add(block, std::move(s), line);
    }

    void parseWhile(Block& block) {
        int line = tok().line;
        next();
        auto s = std::make_unique<DoStmt>();
        s->wend = true;
        s->cond = parseExpr();
        expectEndOfStatement();
        // Exit Do does not leave a While loop; its body keeps the enclosing Do count.
        s->body = parseBlock({Kw::Wend}, CompileError::ExpectedWend);
        next();
        add(block, std::move(s), line);
    }

    void parseSelect(Block& block) {
        int line = tok().line;
        next();
        expectKw(Kw::Case, CompileError::ExpectedCase);
        auto s = std::make_unique<SelectStmt>();
        s->test = parseExpr();
        expectEndOfStatement();
        while (is(Tok::Newline) || is(Tok::Colon)) next();
        for (;;) {
            if (isKw(Kw::End)) break;
            if (!isKw(Kw::Case)) fail(CompileError::ExpectedEndSelect);
            next();
            if (isKw(Kw::Else)) {
                next();
                s->hasElse = true;
                s->otherwise = parseBlock({Kw::End}, CompileError::ExpectedEndSelect);
                break;
            }
            SelectStmt::Case c;
            for (;;) {
                SelectStmt::Item item;
                if (isKw(Kw::Is)) {
                    next();
                    switch (tok().kind) {
                    case Tok::Eq: item.op = kEq; break;
                    case Tok::Ne: item.op = kNe; break;
                    case Tok::Lt: item.op = kLt; break;
                    case Tok::Gt: item.op = kGt; break;
                    case Tok::Le: item.op = kLe; break;
                    case Tok::Ge: item.op = kGe; break;
                    default: fail(CompileError::SyntaxError);
                    }
                    next();
                    item.kind = 2;
                    item.a = parseExpr();
                } else {
                    item.a = parseExpr();
                    item.kind = 0;
                    if (isKw(Kw::To)) {
                        next();
                        item.kind = 1;
                        item.b = parseExpr();
                    }
                }
                c.items.push_back(std::move(item));
                if (!is(Tok::Comma)) break;
                next();
            }
            expectEndOfStatement();
            c.body = parseBlock({Kw::Case, Kw::End}, CompileError::ExpectedEndSelect);
            s->cases.push_back(std::move(c));
        }
        endBlock(Kw::Select, CompileError::ExpectedEndSelect);
        add(block, std::move(s), line);
    }

    void parseWith(Block& block) {
        int line = tok().line;
        next();
        auto s = std::make_unique<WithStmt>();
        s->object = parseExpr();
        expectEndOfStatement();
        s->slot = scope_->newSlot();
        scope_->declared[static_cast<std::size_t>(s->slot)] = true;
        scope_->withSlots.push_back(s->slot);
        s->body = parseBlock({Kw::End}, CompileError::ExpectedEndWith);
        scope_->withSlots.pop_back();
        endBlock(Kw::With, CompileError::ExpectedEndWith);
        add(block, std::move(s), line);
    }

    void parseExit(Block& block) {
        int line = tok().line;
        next();
        Flow flow;
        if (isKw(Kw::For) && scope_->forDepth > 0) flow = Flow::ExitFor;
        else if (isKw(Kw::Do) && scope_->doDepth > 0) flow = Flow::ExitDo;
        else if (isKw(Kw::Sub) && !scope_->module && scope_->isSub) flow = Flow::ExitProc;
        else if (isKw(Kw::Function) && !scope_->module && !scope_->isSub) flow = Flow::ExitProc;
        else fail(CompileError::InvalidExit);
        next();
        add(block, std::make_unique<ExitStmt>(flow), line);
    }

    void parseOnError(Block& block) {
        int line = tok().line;
        next();
        expectKw(Kw::Error, CompileError::SyntaxError);
        auto s = std::make_unique<OnErrorStmt>();
        if (isKw(Kw::Resume)) {
            next();
            expectKw(Kw::Next, CompileError::SyntaxError);
            s->resumeNext = true;
        } else if (isKw(Kw::GoTo)) {
            next();
            if (!is(Tok::Number) || number(tok()).toDouble() != 0) {
                const Token& t = tok();
                compileError(CompileError::OnErrorGoToLabel, t.line, t.column);
            }
            next();
            s->resumeNext = false;
        } else {
            fail(CompileError::SyntaxError);
        }
        add(block, std::move(s), line);
    }

    State& st_;
    const Tokens& toks_;
    std::deque<Token>& t_;  // from the current statement on: parsed ones are dropped
    std::size_t p_ = 0;
    Scope* scope_ = nullptr;
    // Shared by blocks, argument lists and expressions, so the limit applies to their sum.
    int nesting_ = 0;
    int inlineIf_ = 0;
    bool optionExplicit_ = false;
    std::size_t globalsBefore_ = 0;
    // In order of creation; rollback uses the names, and commit leaves these globals in place.
    std::vector<std::string> newGlobals_;
    std::unordered_set<std::string> declaredNames_;
    std::unordered_set<std::string> newConsts_;
    // Owns the chunk's procedures until commit hands them to the State; calls parsed meanwhile
    // hold plain pointers to them.
    std::unordered_map<std::string, std::unique_ptr<Proc>> newProcs_;
    std::unordered_set<const Proc*> procParsed_;
};

}  // namespace

std::unique_ptr<Proc> compile(State& state, std::string_view text) {
    Tokens tokens = lex(text);
    Parser parser(state, tokens);
    try {
        auto module = parser.parseChunk();
        parser.commit();
        return module;
    } catch (...) {
        parser.rollback();
        throw;
    }
}

}  // namespace script::detail
