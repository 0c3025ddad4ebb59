// The engine: compiling chunks, running procedures, and the host's registries.

#include "platform/script/engine.h"

#include <new>
#include <stdexcept>

#include "platform/script/detail/ast.h"
#include "platform/script/detail/convert.h"
#include "platform/script/detail/parser.h"
#include "platform/script/detail/stack.h"

namespace script {

// Holds everything an engine keeps, so that reset can start afresh by putting a new Impl in place.
struct Engine::Impl {
    // Shared, so that procedure references (GetRef) can tell when the engine is gone.
    std::shared_ptr<detail::State> state = std::make_shared<detail::State>();
};


namespace {

// Runs one call into the engine: a failed allocation anywhere in it (compiling a huge text,
// a host's member outside any statement) reaches the host as error 7, never as an abort.
template <typename Fn>
auto guarded(Fn fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        raise(RuntimeError::OutOfMemory);
    } catch (const std::length_error&) {
        raise(RuntimeError::OutOfMemory);
    }
}

}  // namespace

Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

void Engine::addCode(std::string_view text) {
    guarded([&] {
        detail::State& s = *impl_->state;
        detail::StackMark mark(s);
        std::unique_ptr<detail::Proc> module = detail::compile(s, text);
        std::vector<Value> none;
        detail::runProc(s, *module, none);
    });
}

Value Engine::run(std::string_view name, std::vector<Value> args) {
    return guarded([&] {
        detail::State& s = *impl_->state;
        auto it = s.procs.find(detail::toLowerAscii(name));
        if (it == s.procs.end()) raise(RuntimeError::NotDefined);
        detail::StackMark mark(s);
        return detail::runProc(s, *it->second, args);
    });
}

void Engine::checkSyntax(std::string_view text) {
    guarded([&] {
        detail::State scratch;
        detail::compile(scratch, text);
    });
}

bool Engine::hasProcedure(std::string_view name) const {
    return impl_->state->procs.count(detail::toLowerAscii(name)) > 0;
}

void Engine::addObject(std::string_view name, ObjectRef object) {
    detail::State& s = *impl_->state;
    std::string key = detail::toLowerAscii(name);
    // A name already known keeps its slot and only the value changes, because compiled code refers
    // to globals by slot. New names go at the end, which leaves the earlier indexes valid: with
    // two globals present, the next gets 2.
    auto it = s.globalIndex.find(key);
    if (it == s.globalIndex.end()) {
        s.globals.emplace_back();
        it = s.globalIndex.emplace(key, s.globals.size() - 1).first;
    }
    s.globals[it->second] = Value(std::move(object));
}

void Engine::registerProgId(std::string_view progid, ObjectFactory factory) {
    impl_->state->progIds[detail::toLowerAscii(progid)] = std::move(factory);
}

void Engine::setLimits(const Limits& limits) { impl_->state->limits = limits; }
// The reference points into the current state, so don't hold it across reset.
const Limits& Engine::limits() const { return impl_->state->limits; }

void Engine::reset() {
    // From inside a running script (a host object's member) the state is still in use.
    if (impl_->state->stackLimit) raise(RuntimeError::InvalidCall);
    auto progIds = std::move(impl_->state->progIds);
    Limits limits = impl_->state->limits;
    // Whatever isn't carried over by hand starts at its default, so a new setting that should
    // outlive reset must be saved above and put back below.
    impl_ = std::make_unique<Impl>();
    impl_->state->progIds = std::move(progIds);
    impl_->state->limits = limits;
}

bool parseNumber(std::string_view text, double& out) { return detail::parseNumber(text, out); }

}  // namespace script
