#pragma once
// The script engine as the bench uses it: code added once, procedures run by name.

#include <memory>
#include <string>

namespace benchmill {

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Adds script code; throws component::Error when it does not compile.
    virtual void addCode(const std::string& code) = 0;
    // Runs a procedure without arguments, dropping its value; throws component::Error.
    virtual void run(const std::string& procedure) = 0;
};

// The project's script engine, with the XML document service's objects registered.
std::unique_ptr<ScriptHost> makeScriptHost();

}  // namespace benchmill
