/*
 * Wraps the script engine behind ScriptHost. Both entry points catch the engine's ScriptError and
 * pass it to rethrowWithPlace, so callers get component::Error with the position in its text.
 */
#include "benchmill/script_host.h"

#include "platform/script/engine.h"
#include "xmlservice/scripting/bindings.h"

namespace benchmill {
namespace {

// Carries where a script error stands into the one error type the bench reports.
[[noreturn]] void rethrowWithPlace(const script::ScriptError& e) {
    std::string description = e.description;
    if (e.line > 0) {
        description += " at line " + std::to_string(e.line);
        if (e.column > 0) description += ", column " + std::to_string(e.column);
    }
    throw component::Error(e.number, description, e.source);
}

class EngineHost : public ScriptHost {
public:
    // Registered at construction, before addCode can bring in code that uses these objects.
    EngineHost() { xmlscript::registerBindings(engine_); }
    void addCode(const std::string& code) override {
        try {
            engine_.addCode(code);
        } catch (const script::ScriptError& e) {
            rethrowWithPlace(e);
        }
    }
    void run(const std::string& procedure) override {
        try {
            (void)engine_.run(procedure);
        } catch (const script::ScriptError& e) {
            rethrowWithPlace(e);
        }
    }

private:
    script::Engine engine_;
};

}  // namespace

std::unique_ptr<ScriptHost> makeScriptHost() { return std::make_unique<EngineHost>(); }

}  // namespace benchmill
