// A host of scripts: runs a procedure of a script file in domkit's script engine, with the
// XML document service's objects at the script's disposal through CreateObject.
// usage: script_host FILE.vbs PROCEDURE [ARGUMENT...]
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/script/engine.h"
#include "xmlservice/scripting/bindings.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: script_host FILE.vbs PROCEDURE [ARGUMENT...]\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    std::ostringstream code;
    code << file.rdbuf();
    try {
        script::Engine engine;
        xmlscript::registerBindings(engine);  // "xmlservice.DOMDocument" for CreateObject
        engine.addCode(code.str());
        std::vector<script::Value> arguments;
        for (int i = 3; i < argc; ++i) arguments.emplace_back(std::string(argv[i]));
        const script::Value result = engine.run(argv[2], arguments);
        if (!result.isEmpty()) std::cout << result.toString() << "\n";
        return 0;
    } catch (const script::ScriptError& error) {
        std::cerr << "error " << error.number << ": " << error.description << " (line " << error.line << ")\n";
        return 1;
    }
}
