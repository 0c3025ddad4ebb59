// The host interface: running by name, host objects, their errors and callbacks.

#include <gtest/gtest.h>

#include <map>

#include "platform/script/tests/support.h"

namespace {

using namespace script_test;

TEST(ScriptHost, RunByNameWithArgumentsAndResult) {
    Engine e;
    e.addCode("Function Add(a, b)\nAdd = a + b\nEnd Function\nSub Nothing1()\nEnd Sub");
    EXPECT_EQ(show(e.run("add", {Value(2), Value(3)})), "Long 5");
    EXPECT_EQ(show(e.run("add", {Value(2L), Value(3LL)})), "Integer 5");
    EXPECT_TRUE(e.run("Nothing1").isEmpty());
    try {
        e.run("Missing");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 35);
    }
    try {
        e.run("Add", {Value(1)});
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 450);
    }
    // Module-level statements of each chunk run once, at addCode; globals persist.
    e.addCode("Dim counter\ncounter = 41\nFunction Next1()\ncounter = counter + 1\nNext1 = counter\nEnd Function");
    EXPECT_EQ(show(e.run("Next1")), "Integer 42");
    EXPECT_EQ(show(e.run("Next1")), "Integer 43");
    e.reset();
    EXPECT_FALSE(e.hasProcedure("Add"));
}

// A host object with a property, a method, a default member and items.
class Counter : public script::Dispatch {
public:
    std::string typeName() const override { return "Counter"; }
    int memberId(std::string_view name) const override {
        static const std::map<std::string_view, int> ids = {{"value", 0}, {"add", 1},  {"", 2},
                                                            {"item", 2},  {"fail", 3}, {"self", 4}};
        auto it = ids.find(name);
        return it == ids.end() ? -1 : it->second;
    }
    Value invoke(int id, Invoke kind, std::span<Value> args) override {
        switch (id) {
        case 0:
            if (kind == Invoke::Put) {
                value = args[0].toLong();
                return {};
            }
            return Value(value);
        case 1:
            script::checkArgCount(args, 1, 2);
            value += args[0].toLong() * (args.size() > 1 ? args[1].toLong() : 1);
            return Value(value);
        case 2: script::checkArgCount(args, 1, 1); return Value(args[0].toLong() * 10);
        case 3: throw component::Error(-2147467259, "host failure", "counter");
        case 4: return Value(shared_from_this());
        }
        return {};
    }
    std::vector<Value> items() override { return {Value(1), Value(2), Value(3)}; }
    std::int32_t value = 0;
};

TEST(ScriptHost, LateBoundCallsOnHostObjects) {
    auto counter = std::make_shared<Counter>();
    Engine e;
    e.registerProgId("Test.Counter", [] { return std::make_shared<Counter>(); });
    e.addObject("Host", counter);
    e.addCode(
        "Function T()\n"
        "Host.Value = 5\n"
        "Host.Add 2\n"
        "Host.add 1, 3\n"
        "Call Host.Add(1)\n"
        "Dim s, x\n"
        "For Each x In Host\ns = s & x\nNext\n"
        "Set c = CreateObject(\"test.counter\")\n"
        "c.Value = 7\n"
        "With c\n.Add 1\ns = s & \"|\" & .Value & \"|\" & TypeName(c)\nEnd With\n"
        "T = Host.Value & \"|\" & Host(4) & \"|\" & s & \"|\" & (Host.Self Is Host) & (c Is Host)\n"
        "End Function\n");
    EXPECT_EQ(show(e.run("T")), "String 11|40|123|8|Counter|TrueFalse");
    EXPECT_EQ(counter->value, 11);
}

TEST(ScriptHost, HostErrorsKeepTheirNumberAndGetTheLine) {
    Engine e;
    e.addObject("Host", std::make_shared<Counter>());
    e.addCode(
        "Function T()\n\nHost.Fail\nEnd Function\n"
        "Function U()\nOn Error Resume Next\nHost.Fail\nU = Err.Number & \" \" & Err.Description & \" \" & Err.Source\nEnd Function\n"
        "Function V()\nHost.Missing 1\nEnd Function\n"
        "Function W()\nW = Host(1, 2)\nEnd Function\n");
    try {
        e.run("T");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, -2147467259);
        EXPECT_EQ(err.description, "host failure");
        EXPECT_EQ(err.source, "counter");
        EXPECT_EQ(err.line, 3);
    }
    EXPECT_EQ(show(e.run("U")), "String -2147467259 host failure counter");
    // An argument that fails after others were evaluated leaves nothing behind (LeakSanitizer).
    e.addCode("Function X()\nOn Error Resume Next\nHost.Add \"a\" & Space(3), 1 / 0\nX = Err.Number\nEnd Function");
    EXPECT_EQ(show(e.run("X")), "Integer 11");
    try {
        e.run("V");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 438);
    }
    try {
        e.run("W");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 450);
    }
}

// A host member that calls back into the engine: running code is fine, resetting is refused.
class Reentrant : public script::Dispatch {
public:
    explicit Reentrant(Engine& e) : e_(e) {}
    std::string typeName() const override { return "Reentrant"; }
    int memberId(std::string_view name) const override { return name == "callback" ? 0 : name == "reset" ? 1 : -1; }
    Value invoke(int id, Invoke, std::span<Value> args) override {
        if (id == 0) return e_.run("Twice", {args[0]});
        e_.reset();
        return {};
    }

private:
    Engine& e_;
};

TEST(ScriptHost, HostCallbacksMayRunCodeButNotReset) {
    Engine e;
    e.addObject("Host", std::make_shared<Reentrant>(e));
    e.addCode(
        "Function Twice(x)\nTwice = x * 2\nEnd Function\n"
        "Function T()\nT = Host.Callback(21)\nEnd Function\n"
        "Function U()\nHost.Reset\nEnd Function\n");
    EXPECT_EQ(show(e.run("T")), "Integer 42");
    try {
        e.run("U");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 5);
    }
    EXPECT_TRUE(e.hasProcedure("Twice"));
}

TEST(ScriptHost, PlainAssignmentOfAnObjectTakesItsDefaultValue) {
    Engine e;
    e.addCode("Function T()\nDim n\nOn Error Resume Next\nn = Err\nT = TypeName(n)\nEnd Function\n");
    EXPECT_EQ(show(e.run("T")), "String Integer");
}

}  // namespace
