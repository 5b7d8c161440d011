/*
 * Checks the configuration classes through their public getters and setters. String values convert
 * to bool, integer and double, with SyntaxException or NotFoundException on bad or absent values.
 * ${name} references are expanded under a nesting limit that resets after each failure. Change and
 * removal events fire in a fixed order outside the configuration's lock. MapConfiguration lists
 * and removes keys by dotted prefix, and LayeredConfiguration reads from layers in priority order
 * and writes to the first writeable one. ConfigurationView maps short keys onto a prefix and falls
 * back to the unprefixed key.
 */
#include "Tovra/Exception.h"
#include "Tovra/Util/ConfigurationView.h"
#include "Tovra/Util/LayeredConfiguration.h"
#include "Tovra/Util/MapConfiguration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <thread>

using namespace Tovra;
using namespace Tovra::Util;

namespace {

using Keys = AbstractConfiguration::Keys;

AutoPtr<MapConfiguration> makeMap(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    AutoPtr<MapConfiguration> cfg(new MapConfiguration);
    // A later entry with the same key overwrites an earlier one.
    for (const auto& [key, value] : entries) cfg->setString(key, value);
    return cfg;
}

// Runs f and returns the display text of an E it throws. Any other exception propagates. If f
// throws nothing, the result is "(nothing thrown)", so a comparison fails with a readable message.
template <class E, class F>
std::string displayTextOf(F&& f)
{
    try {
        f();
    } catch (const E& exc) {
        return exc.displayText();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(ConfigurationConversionTest, GetBoolTable)
{
    struct Case { const char* value; bool expected; };
    // Any nonzero integer counts as true, including "2", "-1" and grouped "1,000". The words are
    // matched without regard to case.
    const Case cases[] = {{"Yes", true}, {"ON", true}, {"2", true}, {"true", true}, {"-1", true}, {"1,000", true},
                          {"0", false}, {"off", false}, {"No", false}, {"FALSE", false}};
    for (const auto& c : cases) {
        auto cfg = makeMap({{"b", c.value}});
        EXPECT_EQ(cfg->getBool("b"), c.expected) << c.value;
        EXPECT_EQ(cfg->getBool("b", !c.expected), c.expected) << c.value;
    }
    // Hex text and a trailing space are rejected here, even though getInt accepts hex and leading
    // blanks.
    for (const char* bad : {"maybe", "0x1", "yes "}) {
        auto cfg = makeMap({{"b", bad}});
        EXPECT_EQ(displayTextOf<SyntaxException>([&] { cfg->getBool("b"); }),
                  std::string("Syntax error: Cannot convert to boolean: ") + bad);
        // A default is used only for an absent key, never for a present value that fails to
        // convert.
        EXPECT_THROW(cfg->getBool("b", true), SyntaxException) << "a default never hides a bad value";
    }
    // An empty value is present, so it fails to convert rather than falling back.
    EXPECT_THROW(makeMap({{"b", ""}})->getBool("b"), SyntaxException);
}

TEST(ConfigurationConversionTest, Integers)
{
    auto cfg = makeMap({{"hex", "0x1F"}, {"grouped", "1,000"}, {"signed", " +42"}, {"neg", "-7"},
                        {"allOnes", "0xFFFFFFFF"}, {"big", "2147483648"}, {"u64", "0XFFFFFFFFFFFFFFFF"},
                        {"bad", "12abc"}, {"badHex", "0x1G"}, {"ref", "${grouped}"}});
    EXPECT_EQ(cfg->getInt("hex"), 31);
    EXPECT_EQ(cfg->getInt("grouped"), 1000);
    EXPECT_EQ(cfg->getInt("signed"), 42);
    EXPECT_EQ(cfg->getInt("neg"), -7);
    // The 32-bit pattern 0xFFFFFFFF reads as -1 through getInt and as 4294967295 through getUInt.
    EXPECT_EQ(cfg->getInt("allOnes"), -1);
    EXPECT_EQ(cfg->getUInt("allOnes"), 0xFFFFFFFFu);
    // 2147483648 is one past the largest int, so getInt64 accepts it while getInt rejects it.
    EXPECT_EQ(cfg->getInt64("big"), 2147483648LL);
    EXPECT_EQ(cfg->getUInt64("u64"), std::numeric_limits<std::uint64_t>::max());
    // "${grouped}" expands to "1,000", which then converts to 1000.
    EXPECT_EQ(cfg->getInt("ref"), 1000) << "values are expanded before conversion";
    EXPECT_DOUBLE_EQ(cfg->getDouble("neg"), -7.0);

    EXPECT_EQ(displayTextOf<SyntaxException>([&] { cfg->getInt("bad"); }), "Syntax error: Not a valid integer: 12abc");
    EXPECT_EQ(displayTextOf<SyntaxException>([&] { cfg->getInt("big"); }), "Syntax error: Not a valid integer: 2147483648");
    EXPECT_EQ(displayTextOf<SyntaxException>([&] { cfg->getUInt("neg"); }), "Syntax error: Not a valid unsigned integer: -7");
    EXPECT_EQ(displayTextOf<SyntaxException>([&] { cfg->getInt("badHex"); }),
              "Syntax error: Not a valid hexadecimal integer: 0x1G");
    EXPECT_THROW(cfg->getInt("bad", 5), SyntaxException);
    EXPECT_THROW(cfg->getDouble("bad"), SyntaxException);
}

TEST(ConfigurationConversionTest, AbsentKeys)
{
    auto cfg = makeMap({{"x", "1"}});
    EXPECT_EQ(displayTextOf<NotFoundException>([&] { cfg->getString("missing"); }), "Not found: missing");
    EXPECT_THROW(cfg->getInt("missing"), NotFoundException);
    EXPECT_THROW(cfg->getBool("missing"), NotFoundException);
    EXPECT_EQ(cfg->getInt("missing", 5), 5);
    EXPECT_EQ(cfg->getUInt64("missing", 6), 6u);
    EXPECT_DOUBLE_EQ(cfg->getDouble("missing", 2.5), 2.5);
    EXPECT_TRUE(cfg->getBool("missing", true));
    // Defaults are returned verbatim, without expansion.
    EXPECT_EQ(cfg->getString("missing", "${x}"), "${x}") << "the default is not expanded";
    EXPECT_TRUE(cfg->has("x"));
    EXPECT_FALSE(cfg->has("missing"));
}

TEST(ConfigurationSetterTest, StoredText)
{
    AutoPtr<MapConfiguration> cfg(new MapConfiguration);
    cfg->setInt("int", -12);
    cfg->setUInt("uint", 4000000000u);
    cfg->setInt16("i16", -32768);
    cfg->setUInt16("u16", 65535);
    cfg->setInt32("i32", -5);
    cfg->setUInt32("u32", 7);
    // The smallest int64 must store all its digits and read back unchanged.
    cfg->setInt64("i64", std::numeric_limits<std::int64_t>::min());
    cfg->setUInt64("u64", std::numeric_limits<std::uint64_t>::max());
    cfg->setDouble("d", 0.1);
    cfg->setBool("t", true);
    cfg->setBool("f", false);
    const std::pair<const char*, const char*> expected[] = {
        {"int", "-12"}, {"uint", "4000000000"}, {"i16", "-32768"}, {"u16", "65535"}, {"i32", "-5"}, {"u32", "7"},
        {"i64", "-9223372036854775808"}, {"u64", "18446744073709551615"}, {"d", "0.1"}, {"t", "true"}, {"f", "false"}};
    for (const auto& [key, text] : expected) EXPECT_EQ(cfg->getString(key), text) << key;
    EXPECT_EQ(cfg->getInt64("i64"), std::numeric_limits<std::int64_t>::min());
    // The stored text "0.1" parses back to the same double that was set.
    EXPECT_EQ(cfg->getDouble("d"), 0.1) << "the text round-trips";
}

TEST(ConfigurationExpansionTest, References)
{
    auto cfg = makeMap({{"a", "x${b}y"}, {"b", "1"}, {"c:d", "colon"}, {"empty", ""}});
    EXPECT_EQ(cfg->getString("a"), "x1y");
    // c is absent, so the text after ":-" is used.
    EXPECT_EQ(cfg->expand("${c:-none}"), "none");
    EXPECT_EQ(cfg->expand("${c:-}"), "");
    // An absent reference without a default stays in the output as written.
    EXPECT_EQ(cfg->expand("[${c}]"), "[${c}]");
    EXPECT_EQ(cfg->expand("${b:-unused}"), "1");
    EXPECT_EQ(cfg->expand("${c:d}"), "colon") << "a ':' without '-' belongs to the name";
    EXPECT_EQ(cfg->expand("${empty:-fallback}"), "") << "a present empty value wins over the default";
    // A '$' without a following '{' is copied literally.
    EXPECT_EQ(cfg->expand("$b ${a}$"), "$b x1y$");
    // The default ends at the first '}', so "${b" is not treated as a nested reference.
    EXPECT_EQ(cfg->expand("${c:-${b}"), "${b") << "the default is taken literally";
    EXPECT_EQ(cfg->expand("tail ${b"), "tail 1") << "an unterminated reference runs to the end";
}

TEST(ConfigurationExpansionTest, DepthLimitAndBalance)
{
    // chain(n): k1 -> k2 -> ... -> kn, where kn is plain.
    auto chain = [](int n) {
        AutoPtr<MapConfiguration> cfg(new MapConfiguration);
        for (int i = 1; i < n; ++i) cfg->setString("k" + std::to_string(i), "${k" + std::to_string(i + 1) + "}");
        cfg->setString("k" + std::to_string(n), "end");
        return cfg;
    };
    // A chain of ten keys resolves, but eleven exceeds the nesting limit. k2 of the eleven-key
    // chain is itself a ten-key chain, so its success shows the failed k1 left no depth behind.
    auto ten = chain(10);
    EXPECT_EQ(ten->getString("k1"), "end");
    auto eleven = chain(11);
    EXPECT_EQ(displayTextOf<CircularReferenceException>([&] { eleven->getString("k1"); }),
              "Circular reference: Too many property references encountered");
    EXPECT_EQ(eleven->getString("k2"), "end") << "the failed expansion left the counter balanced";

    // A self-reference always hits the limit. Each of the three rounds must fail the same way, and
    // a getInt default does not catch it.
    ten->setString("self", "${self}");
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(ten->getString("self"), CircularReferenceException);
        EXPECT_THROW(ten->getInt("self", 1), CircularReferenceException);
    }
    // "${k9}x" expands to "endx", which then fails integer conversion; k1 afterwards still
    // resolves, so no depth was leaked.
    ten->setString("bad", "${k9}x");
    EXPECT_THROW(ten->getInt("bad"), SyntaxException);
    EXPECT_EQ(ten->getString("k1"), "end") << "failed getters never leak depth";
}

TEST(ConfigurationEventsTest, OrderArgumentsAndDisabling)
{
    AutoPtr<MapConfiguration> cfg(new MapConfiguration);
    std::vector<std::string> log;
    cfg->propertyChanging += [&](const void* sender, AbstractConfiguration::KeyValue& kv) {
        EXPECT_EQ(sender, cfg.get());
        // The changing delegate runs before the value is stored, and the changed delegate runs
        // after; the removed delegate runs once the key is gone.
        log.push_back("changing " + kv.key() + "=" + kv.value() + (cfg->has(kv.key()) ? " (present)" : ""));
    };
    cfg->propertyChanged += [&](const void*, AbstractConfiguration::KeyValue& kv) {
        log.push_back("changed " + kv.key() + "=" + kv.value() + (cfg->has(kv.key()) ? " (present)" : ""));
    };
    cfg->propertyRemoving += [&](const void*, const std::string& key) { log.push_back("removing " + key); };
    cfg->propertyRemoved += [&](const void*, const std::string& key) {
        log.push_back("removed " + key + (cfg->has(key) ? " (present)" : ""));
    };

    cfg->setInt("n", 3);
    cfg->remove("n");
    EXPECT_EQ(log, (std::vector<std::string>{"changing n=3", "changed n=3 (present)", "removing n", "removed n"}));

    log.clear();
    // With events disabled, neither setting nor removing reaches any delegate.
    cfg->enableEvents(false);
    EXPECT_FALSE(cfg->eventsEnabled());
    cfg->setBool("b", true);
    cfg->remove("b");
    EXPECT_TRUE(log.empty());
    cfg->enableEvents();
    EXPECT_TRUE(cfg->eventsEnabled());
}

// A delegate that waits for another thread to read the configuration would block forever if the
// setter held the configuration's mutex while notifying.
TEST(ConfigurationEventsTest, FiredOutsideTheMutex)
{
    AutoPtr<MapConfiguration> cfg(new MapConfiguration);
    std::vector<std::thread> readers;
    std::vector<std::string> results;
    // Asks another thread whether the key exists and waits up to ten seconds. If the
    // configuration's lock were held during notification, that thread would block and this returns
    // "blocked".
    auto readFromOtherThread = [&](const std::string& key) {
        std::promise<bool> promise;
        auto future = promise.get_future();
        readers.emplace_back([&cfg, key, p = std::move(promise)]() mutable { p.set_value(cfg->has(key)); });
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::string("blocked");
        return std::string(future.get() ? "present" : "absent");
    };
    cfg->propertyChanging += [&](const void*, AbstractConfiguration::KeyValue& kv) { results.push_back(readFromOtherThread(kv.key())); };
    cfg->propertyChanged += [&](const void*, AbstractConfiguration::KeyValue& kv) { results.push_back(readFromOtherThread(kv.key())); };
    cfg->propertyRemoving += [&](const void*, const std::string& key) { results.push_back(readFromOtherThread(key)); };
    cfg->propertyRemoved += [&](const void*, const std::string& key) { results.push_back(readFromOtherThread(key)); };

    cfg->setString("k", "v");
    cfg->remove("k");
    for (auto& t : readers) t.join();
    // Absent before the set, present after it, present before the removal, and absent after it.
    EXPECT_EQ(results, (std::vector<std::string>{"absent", "present", "present", "absent"}));
}

namespace {
// A store without removal, for the default removeRaw.
class FixedConfiguration : public AbstractConfiguration {
protected:
    // These minimal overrides leave removeRaw to the base class, so remove reaches its default
    // implementation.
    bool getRaw(const std::string&, std::string&) const override { return false; }
    void setRaw(const std::string&, const std::string&) override {}
    void enumerate(const std::string&, Keys&) const override {}
};
} // namespace

TEST(ConfigurationTest, DefaultRemoveIsNotImplemented)
{
    AutoPtr<AbstractConfiguration> cfg(new FixedConfiguration);
    EXPECT_EQ(displayTextOf<NotImplementedException>([&] { cfg->remove("k"); }), "Not implemented: removeRaw()");
}

TEST(MapConfigurationTest, KeysAndRemovalBelowAKey)
{
    // In key order the names below p are a, a-b, a, a, ab; keeping each only once gives a, a-b,
    // ab.
    auto cfg = makeMap({{"p.a", "1"}, {"p.a-b", "2"}, {"p.a.x", "3"}, {"p.a.y.z", "4"}, {"p.ab", "5"}, {"q", "6"}, {"pp.c", "7"}});
    EXPECT_EQ(cfg->keys(), (Keys{"p", "pp", "q"}));
    EXPECT_EQ(cfg->keys("p"), (Keys{"a", "a-b", "ab"})) << "each name once, in sorted order of first occurrence";
    // Only one level is listed, so p.a.y.z contributes just y.
    EXPECT_EQ(cfg->keys("p.a"), (Keys{"x", "y"}));
    // q has a value but nothing below it.
    EXPECT_TRUE(cfg->keys("q").empty());
    EXPECT_TRUE(cfg->keys("nothing").empty());

    // This removes p.a and the keys under p.a. only. p.a-b, p.ab and pp.c do not continue p.a with
    // a '.', so they stay.
    cfg->remove("p.a");
    EXPECT_EQ(cfg->keys("p"), (Keys{"a-b", "ab"}));
    EXPECT_FALSE(cfg->has("p.a.y.z"));
    EXPECT_TRUE(cfg->has("pp.c"));

    cfg->clear();
    EXPECT_TRUE(cfg->keys().empty());
}

namespace {

// The application's stack: run-time values (-100, writeable), a file (0), built-in defaults (1).
struct LayeredFixture : ::testing::Test {
    AutoPtr<MapConfiguration> app = makeMap({{"logging.channels.c1.class", "A"}, {"shared", "app"}});
    AutoPtr<MapConfiguration> file = makeMap({{"logging.channels.c2.class", "B"}, {"logging.channels.c1.path", "p"}});
    AutoPtr<MapConfiguration> defaults = makeMap({{"shared", "defaults"}, {"onlyDefaults", "${shared}!"},
                                                 {"logging.channels.c3.class", "C"}, {"logging.channels.c1.class", "D"}});
    AutoPtr<LayeredConfiguration> layered = new LayeredConfiguration;

    void SetUp() override
    {
        // The layers are added out of order; their priority numbers, not the order of the add
        // calls, decide lookup order.
        layered->add(defaults, 1);
        layered->add(app, -100, true);
        layered->add(file, 0);
    }
};

} // namespace

TEST_F(LayeredFixture, EarlierLayerWinsAndWritesGoToTheFirstWriteable)
{
    EXPECT_EQ(layered->getString("shared"), "app");
    // onlyDefaults comes from the defaults layer, but its ${shared} resolves through the whole
    // stack to "app", giving "app!".
    EXPECT_EQ(layered->getString("onlyDefaults"), "app!") << "references resolve against the whole stack";

    // The app layer is the only writeable one, so both the overwrite and the new key land there.
    layered->setString("shared", "new");
    layered->setString("fresh", "1");
    EXPECT_EQ(app->getString("shared"), "new");
    EXPECT_EQ(app->getString("fresh"), "1");
    EXPECT_EQ(defaults->getString("shared"), "defaults");
    EXPECT_FALSE(file->has("fresh"));
    EXPECT_FALSE(defaults->has("fresh"));
}

TEST_F(LayeredFixture, KeysListedOnceInLayerOrder)
{
    // c1 appears in three layers and c2 and c3 in one each; each name is listed once, in the order
    // the layers are read.
    EXPECT_EQ(layered->keys("logging.channels"), (Keys{"c1", "c2", "c3"}));
    // app gives logging and shared, file adds nothing new, and defaults adds onlyDefaults.
    EXPECT_EQ(layered->keys(), (Keys{"logging", "shared", "onlyDefaults"}));
}

TEST_F(LayeredFixture, RemoveGoesToTheFirstWriteableLayerWithItsEvents)
{
    std::vector<std::string> removed;
    app->propertyRemoved += [&](const void* sender, const std::string& key) {
        EXPECT_EQ(sender, app.get());
        removed.push_back(key);
    };
    // Removing the key from the app layer lets the defaults layer's value show through.
    layered->remove("shared");
    EXPECT_EQ(removed, (std::vector<std::string>{"shared"}));
    EXPECT_EQ(layered->getString("shared"), "defaults");
}

TEST(LayeredConfigurationTest, EqualPrioritiesLastAddedFirst)
{
    AutoPtr<LayeredConfiguration> layered(new LayeredConfiguration);
    // Lower numbers are read first. Among equal priorities, the layer added last is read first,
    // which is why "earliest" overtakes "early" at -5.
    layered->add(makeMap({{"k", "ini"}}), 0);
    layered->add(makeMap({{"k", "properties"}}), "props", 0, false);
    layered->add(makeMap({{"k", "late"}}), 5);
    layered->add(makeMap({{"k", "early"}}), -5, false);
    EXPECT_EQ(layered->getString("k"), "early");
    layered->add(makeMap({{"k", "earliest"}}), -5);
    EXPECT_EQ(layered->getString("k"), "earliest");

    AutoPtr<LayeredConfiguration> equal(new LayeredConfiguration);
    equal->add(makeMap({{"k", "ini"}}), 0);
    equal->add(makeMap({{"k", "properties"}}), "props", 0, false);
    EXPECT_EQ(equal->getString("k"), "properties");
    // find looks a layer up by the label given to add; an unknown label yields null.
    ASSERT_TRUE(equal->find("props"));
    EXPECT_EQ(equal->find("props")->getString("k"), "properties");
    EXPECT_FALSE(equal->find("other"));
}

TEST(LayeredConfigurationTest, WithoutWriteableLayer)
{
    AutoPtr<LayeredConfiguration> layered(new LayeredConfiguration);
    auto readOnly = makeMap({{"k", "v"}});
    layered->add(readOnly, 0);
    int changed = 0;
    layered->propertyChanged += [&](const void*, AbstractConfiguration::KeyValue&) { ++changed; };
    // The set fails before any event fires, and no layer is changed.
    EXPECT_EQ(displayTextOf<RuntimeException>([&] { layered->setString("k", "x"); }),
              "Runtime exception: No writeable configuration object to store the property: k");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(readOnly->getString("k"), "v");
    // Unlike setString, removal without a writeable layer is silently ignored.
    layered->remove("k");
    EXPECT_EQ(layered->getString("k"), "v") << "removal without a writeable layer does nothing";
}

TEST(ConfigurationViewTest, TranslationAndFallback)
{
    auto cfg = makeMap({{"logging.channels.file.path", "log.txt"}, {"path", "top"}, {"logging.channels.file.pattern", "%t"},
                        {"level", "top-level"}, {"logging.channels.file[0]", "indexed"}});
    // Keys given to the view are prefixed with "logging.channels.file." before lookup.
    auto view = cfg->createView("logging.channels.file");
    EXPECT_EQ(view->getString("path"), "log.txt");
    EXPECT_EQ(view->getString("level"), "top-level") << "falls back to the untranslated key";
    // A key starting with '[' is appended to the prefix without a dot.
    EXPECT_EQ(view->getString("[0]"), "indexed");
    // Only names directly below the prefix are listed; the indexed key is not below
    // "logging.channels.file.".
    EXPECT_EQ(view->keys(), (Keys{"path", "pattern"}));

    cfg->remove("logging.channels.file.path");
    // With the prefixed key gone, the lookup falls back to the top-level "path".
    EXPECT_EQ(view->getString("path"), "top");

    view->setString("rotation", "1024K");
    EXPECT_EQ(cfg->getString("logging.channels.file.rotation"), "1024K");
    EXPECT_FALSE(cfg->has("rotation"));

    std::vector<std::string> removed;
    cfg->propertyRemoved += [&](const void*, const std::string& key) { removed.push_back(key); };
    // The removal reaches the underlying configuration under the full prefixed key, and the
    // top-level "path" is untouched.
    view->remove("pattern");
    EXPECT_EQ(removed, (std::vector<std::string>{"logging.channels.file.pattern"}));
    EXPECT_TRUE(cfg->has("path"));

    // With an empty prefix, keys pass through unchanged.
    auto whole = cfg->createView("");
    EXPECT_EQ(whole->getString("path"), "top");
}

TEST(ConfigurationViewTest, KeepsItsConfigurationAliveAndNeedsOne)
{
    AbstractConfiguration::Ptr view;
    {
        auto cfg = makeMap({{"a.b", "1"}});
        // The view holds its own reference, so the map outlives the block's AutoPtr.
        view = cfg->createView("a");
    }
    EXPECT_EQ(view->getInt("b"), 1);
    const AutoPtr<const MapConfiguration> constCfg = makeMap({{"a.b", "2"}});
    EXPECT_EQ(constCfg->createView("a")->getInt("b"), 2);
    // A view needs a configuration; a null one fails the assertion on pConfig.
    EXPECT_EQ(displayTextOf<AssertionViolationException>([] { ConfigurationView::Ptr v(new ConfigurationView("x", nullptr)); }),
              "Assertion violation: pConfig");
}
