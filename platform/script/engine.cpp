// The engine: compiling chunks, running procedures, and the host's registries.

#include "platform/script/engine.h"

#include <pthread.h>

#include <algorithm>

#include "platform/script/detail/ast.h"
#include "platform/script/detail/convert.h"
#include "platform/script/detail/parser.h"

namespace script {

struct Engine::Impl {
    detail::State state;
};

namespace {

// Marks where the outermost call into the engine keeps its stack, so that recursion in
// scripts is bounded (error 28) relative to it.
class StackMark {
public:
    explicit StackMark(detail::State& s) : s_(s), outer_(s.stackLimit) {
        if (outer_) return;
        const char* here = reinterpret_cast<const char*>(__builtin_frame_address(0));
        // Scripts may use three quarters of what is left of this thread's stack, at most 3 MB.
        std::size_t left = kDefaultBudget * 4 / 3;
        if (const char* low = threadStackLow(); low && here > low) left = static_cast<std::size_t>(here - low);
        s_.stackLimit = here - std::min(kDefaultBudget, left / 4 * 3);
    }
    ~StackMark() { s_.stackLimit = outer_; }
private:
    static constexpr std::size_t kDefaultBudget = 3 * 1024 * 1024;

    // The lowest address of the calling thread's stack, or null when unknown. Asked once per
    // thread: the query reads the process's memory map.
    static const char* threadStackLow() {
        thread_local const char* low = [] {
            const char* result = nullptr;
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                void* addr = nullptr;
                std::size_t size = 0;
                if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = static_cast<const char*>(addr);
                pthread_attr_destroy(&attr);
            }
            return result;
        }();
        return low;
    }
    detail::State& s_;
    const char* outer_;
};

}  // namespace

Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

void Engine::addCode(std::string_view text) {
    detail::State& s = impl_->state;
    StackMark mark(s);
    std::unique_ptr<detail::Proc> module = detail::compile(s, text);
    std::vector<Value> none;
    detail::runProc(s, *module, none);
}

Value Engine::run(std::string_view name, std::vector<Value> args) {
    detail::State& s = impl_->state;
    auto it = s.procs.find(detail::toLowerAscii(name));
    if (it == s.procs.end()) raise(35);
    StackMark mark(s);
    return detail::runProc(s, *it->second, args);
}

void Engine::checkSyntax(std::string_view text) {
    detail::State scratch;
    detail::compile(scratch, text);
}

bool Engine::hasProcedure(std::string_view name) const {
    return impl_->state.procs.count(detail::toLowerAscii(name)) > 0;
}

void Engine::addObject(std::string_view name, ObjectRef object) {
    detail::State& s = impl_->state;
    std::string key = detail::toLowerAscii(name);
    auto it = s.globalIndex.find(key);
    if (it == s.globalIndex.end()) {
        s.globals.emplace_back();
        it = s.globalIndex.emplace(key, s.globals.size() - 1).first;
    }
    s.globals[it->second] = Value(std::move(object));
}

void Engine::registerProgId(std::string_view progid, ObjectFactory factory) {
    impl_->state.progIds[detail::toLowerAscii(progid)] = std::move(factory);
}

void Engine::reset() {
    // From inside a running script (a host object's member) the state is still in use.
    if (impl_->state.stackLimit) raise(5);
    auto progIds = std::move(impl_->state.progIds);
    impl_ = std::make_unique<Impl>();
    impl_->state.progIds = std::move(progIds);
}

}  // namespace script
