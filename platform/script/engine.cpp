#include "platform/script/engine.h"
namespace script {
struct Engine::Impl {};
Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;
void Engine::addCode(std::string_view) { raise(5); }
Value Engine::run(std::string_view, std::vector<Value>) { raise(35); }
bool Engine::hasProcedure(std::string_view) const { return false; }
void Engine::addObject(std::string_view, ObjectRef) {}
void Engine::registerProgId(std::string_view, ObjectFactory) {}
void Engine::reset() {}
}
