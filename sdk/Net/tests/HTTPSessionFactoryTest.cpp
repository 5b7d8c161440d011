/*
 * Tests HTTPSessionFactory's registry of scheme instantiators and the client sessions it builds
 * from URIs. CountingInstantiator raises and lowers a shared counter, so a test can see whether
 * the factory kept or deleted an instantiator. displayTextOf runs a call and returns the display
 * text of the expected exception type, or "no exception". The tests cover counted registrations of
 * one scheme, refused relative URIs and unknown schemes, host and port taken from the URI, proxy
 * settings taken from the factory, and a single shared default factory.
 */
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/URI.h"

#include <gtest/gtest.h>

using namespace Tovra;
using namespace Tovra::Net;

namespace {

// Counts its instances, so the test sees which instantiator the factory kept or deleted.
class CountingInstantiator : public HTTPSessionInstantiator {
public:
    // The counter is held by reference, so the test can still read it after the factory has
    // deleted the instance.
    explicit CountingInstantiator(int& alive) : _alive(alive) { ++_alive; }
    ~CountingInstantiator() override { --_alive; }

private:
    int& _alive;
};

// Exceptions of other types propagate to gtest and fail the test there. A missing throw returns
// "no exception", which then shows up as a mismatched string.
template <class E>
std::string displayTextOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.displayText();
    }
    return "no exception";
}

} // namespace

TEST(HTTPSessionFactoryTest, RegistrationsAreCounted)
{
    HTTPSessionFactory factory;
    int alive = 0;
    factory.registerProtocol("https", new CountingInstantiator(alive));
    // A second registration of a scheme keeps the first instantiator and deletes the new one at
    // once, but it still counts, so two unregisters are needed.
    factory.registerProtocol("https", new CountingInstantiator(alive));
    EXPECT_EQ(alive, 1) << "the second instantiator is deleted at once";
    factory.unregisterProtocol("https");
    EXPECT_TRUE(factory.supportsProtocol("https")) << "two registrations, one removal";
    factory.unregisterProtocol("https");
    EXPECT_FALSE(factory.supportsProtocol("https"));
    EXPECT_EQ(alive, 0);
    // With the count back at zero, one more unregister throws NotFoundException.
    EXPECT_EQ(displayTextOf<NotFoundException>([&] { factory.unregisterProtocol("https"); }),
              "Not found: No HTTPSessionInstantiator registered for: https");
    // A null instantiator fails the assertion on pIn instead of being stored.
    EXPECT_EQ(displayTextOf<AssertionViolationException>([&] { factory.registerProtocol("x", nullptr); }),
              "Assertion violation: pIn");
}

TEST(HTTPSessionFactoryTest, RefusesRelativeURIsAndUnknownSchemes)
{
    HTTPSessionFactory factory;
    factory.registerProtocol("http", new HTTPSessionInstantiator);
    EXPECT_EQ(displayTextOf<UnknownURISchemeException>([&] { factory.createClientSession(URI("/just/a/path")); }),
              "Unknown URI scheme: Relative URIs are not supported by HTTPSessionFactory.");
    EXPECT_EQ(displayTextOf<UnknownURISchemeException>([&] { factory.createClientSession(URI("ftp://host/")); }),
              "Unknown URI scheme: ftp");
}

TEST(HTTPSessionFactoryTest, SessionsGetHostPortAndTheFactorysProxy)
{
    HTTPSessionFactory factory;
    factory.registerProtocol("http", new HTTPSessionInstantiator);

    auto direct = factory.createClientSession(URI("http://relay.example:8080/x"));
    EXPECT_EQ(direct->getHost(), "relay.example");
    EXPECT_EQ(direct->getPort(), 8080);
    // Before setProxy, a session gets the host of the global proxy configuration.
    EXPECT_EQ(direct->getProxyHost(), HTTPClientSession::globalProxyConfig().host);

    factory.setProxy("proxy.example", 3128);
    factory.setProxyCredentials("user", "secret");
    auto proxied = factory.createClientSession(URI("http://relay.example/"));
    // The URI names no port, so the http default of 80 is used.
    EXPECT_EQ(proxied->getPort(), 80);
    EXPECT_EQ(proxied->getProxyConfig().host, "proxy.example");
    EXPECT_EQ(proxied->getProxyConfig().port, 3128);
    EXPECT_EQ(proxied->getProxyConfig().username, "user");
    EXPECT_EQ(proxied->getProxyConfig().password, "secret");
    // Setting credentials alone leaves the method at PROXY_AUTH_AUTO.
    EXPECT_EQ(proxied->getProxyConfig().authMethod, PROXY_AUTH_AUTO);
}

TEST(HTTPSessionFactoryTest, TheHttpInstantiatorRegistersWithTheDefaultFactory)
{
    HTTPSessionFactory& factory = HTTPSessionFactory::defaultFactory();
    // defaultFactory hands back the same object on every call.
    EXPECT_EQ(&factory, &HTTPSessionFactory::defaultFactory());
    HTTPSessionInstantiator::registerInstantiator();
    EXPECT_TRUE(factory.supportsProtocol("http"));
    EXPECT_EQ(factory.createClientSession(URI("http://127.0.0.1:1/"))->getPort(), 1);
    HTTPSessionInstantiator::unregisterInstantiator();
    EXPECT_FALSE(factory.supportsProtocol("http"));
}
