// POSIX: the system's proxy decision from no_proxy, libproxy (the desktop's settings, the
// environment, scripts run by its WebKit plugin) and all_proxy. A script named in the
// environment is fetched here first: libproxy answers DIRECT, without a word, for a script it
// cannot fetch.
#include "ProxyResolverPlatform.h"

#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/Logger.h"
#include "Tovra/ProxyBypass.h"
#include "Tovra/String.h"

#include <dlfcn.h>
#include <proxy.h>

#include <deque>
#include <type_traits>

namespace Tovra::Net {

namespace {

const char* const FAILED = "proxy auto-configuration failed: ";

// The first of the variables that is set and not empty, as libproxy takes them.
std::string firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const std::string value = trim(Environment::get(name, ""));
        if (!value.empty()) return value;
    }
    return std::string();
}

// What the environment says about auto-configuration: a script's URL ("pac+URL") or
// auto-detection ("wpad://"), in the variable libproxy reads for the target's scheme.
struct AutoConfig {
    std::string scriptURL;
    bool detect = false;
};

// A GNOME session as libproxy recognises one: it then follows the desktop's settings, not the
// environment.
bool gnomeSession()
{
    return Environment::has("GNOME_DESKTOP_SESSION_ID") ||
           toLowerASCII(Environment::get("DESKTOP_SESSION", "")).find("gnome") != std::string::npos;
}

// GNOME's proxy mode and script, through GIO loaded at run time (the program links no GLib;
// libproxy's GNOME plugin has it installed wherever the desktop is). Only with the schema
// installed: GSettings ends the process for an unknown one. GIO stays loaded.
struct GnomeProxy {
    std::string mode;
    std::string scriptURL;
};

std::optional<GnomeProxy> readGnomeProxy()
{
    static void* gio = ::dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!gio) return std::nullopt;
    const auto load = [](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(gio, name));
        return function != nullptr;
    };
    void* (*defaultSource)() = nullptr;
    void* (*lookup)(void*, const char*, int) = nullptr;
    void (*schemaUnref)(void*) = nullptr;
    void* (*settingsNew)(const char*) = nullptr;
    char* (*getString)(void*, const char*) = nullptr;
    void (*objectUnref)(void*) = nullptr;
    void (*gfree)(void*) = nullptr;
    if (!load(defaultSource, "g_settings_schema_source_get_default") || !load(lookup, "g_settings_schema_source_lookup") ||
        !load(schemaUnref, "g_settings_schema_unref") || !load(settingsNew, "g_settings_new") ||
        !load(getString, "g_settings_get_string") || !load(objectUnref, "g_object_unref") || !load(gfree, "g_free"))
        return std::nullopt;
    void* source = defaultSource();
    void* schema = source ? lookup(source, "org.gnome.system.proxy", 1) : nullptr;
    if (!schema) return std::nullopt;
    schemaUnref(schema);
    void* settings = settingsNew("org.gnome.system.proxy");
    if (!settings) return std::nullopt;
    auto take = [&](const char* key) {
        char* value = getString(settings, key);
        std::string text = value ? value : "";
        gfree(value);
        return trim(text);
    };
    GnomeProxy proxy{take("mode"), take("autoconfig-url")};
    objectUnref(settings);
    return proxy;
}

AutoConfig autoConfigOf(const std::string& proxyVariable)
{
    AutoConfig config;
    if (proxyVariable.rfind("pac+", 0) == 0) config.scriptURL = proxyVariable.substr(4);
    if (proxyVariable.rfind("wpad://", 0) == 0) config.detect = true;
    return config;
}

struct LibproxyAnswer {
    bool answered = false; // false: no list at all
    std::string list;      // libproxy's URLs, separated by spaces
};

// libproxy on one thread of its own that lives as long as the process, with one factory that
// is never freed: freeing it unloads the WebKit script runner, whose thread-exit handlers would
// then point into unmapped code, and a thread of the runner's must not end either. Callers wait
// for their answer with a deadline; a lookup that overruns it is given up (one not yet started
// is withdrawn), and those after a stuck one time out in turn, each named.
class LibproxyWorker {
public:
    static LibproxyWorker& instance()
    {
        // Never destroyed: its thread waits on it until the process ends.
        static LibproxyWorker* worker = new LibproxyWorker;
        return *worker;
    }

    std::optional<LibproxyAnswer> ask(const std::string& url, const Timespan& timeout)
    {
        auto request = std::make_shared<Request>(Request{url, std::nullopt});
        std::unique_lock<std::mutex> lock(_mutex);
        _queue.push_back(request);
        _wake.notify_all();
        _wake.wait_for(lock, std::chrono::microseconds(std::max<Timespan::TimeDiff>(timeout.totalMicroseconds(), 0)),
                       [&] { return request->answer.has_value(); });
        if (!request->answer) std::erase(_queue, request);
        return request->answer;
    }

private:
    struct Request {
        std::string url;
        std::optional<LibproxyAnswer> answer;
    };

    LibproxyWorker() { std::thread([this] { run(); }).detach(); }

    void run()
    {
        pxProxyFactory* factory = px_proxy_factory_new();
        for (;;) {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [&] { return !_queue.empty(); });
            auto request = _queue.front();
            _queue.pop_front();
            lock.unlock();
            LibproxyAnswer answer = factory ? askLibproxy(factory, request->url) : LibproxyAnswer{};
            lock.lock();
            request->answer = std::move(answer);
            _wake.notify_all();
        }
    }

    static LibproxyAnswer askLibproxy(pxProxyFactory* factory, const std::string& url)
    {
        LibproxyAnswer answer;
        if (char** proxies = px_proxy_factory_get_proxies(factory, url.c_str())) {
            for (char** p = proxies; *p; ++p) answer.list += (answer.list.empty() ? "" : " ") + std::string(*p);
            answer.answered = !answer.list.empty();
            px_proxy_factory_free_proxies(proxies);
        }
        return answer;
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<Request>> _queue;
};

std::string sourceOf(const AutoConfig& config, const std::string& proxyVariable)
{
    if (!config.scriptURL.empty()) return "automatic (script: " + withoutUserInfo(config.scriptURL) + ")";
    if (config.detect) return "automatic (detected)";
    return proxyVariable.empty() ? "system settings" : "environment";
}

ProxyRoute usable(const std::string& list, const std::string& what)
{
    std::vector<std::string> skipped;
    ProxyRoute route = parseProxyList(list, &skipped);
    for (const auto& entry : skipped)
        Logger::get("Net.ProxyResolver").information("Passed over " + entry + " of " + what + ": it cannot carry a tunnel");
    return route;
}

} // namespace

ProxyDecision resolveOnPlatform(const URI& target, const Timespan& timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout.totalMicroseconds());
    const std::string noProxy = firstSet({"no_proxy", "NO_PROXY"});
    if (!noProxy.empty() && bypassesProxy(bypassListFromNoProxy(noProxy), target.getHost(), target.getPort()))
        return ProxyDecision{{ProxyRouteEntry{}}, "", "environment (no_proxy)"};

    const std::string proxyVariable = equalsIgnoreCase(target.getScheme(), "https")
                                          ? firstSet({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
                                          : firstSet({"http_proxy", "HTTP_PROXY"});
    AutoConfig autoConfig = autoConfigOf(proxyVariable);
    std::string source = sourceOf(autoConfig, proxyVariable);
    if (gnomeSession()) {
        if (const auto gnome = readGnomeProxy()) {
            autoConfig = AutoConfig{gnome->mode == "auto" ? gnome->scriptURL : "",
                                    gnome->mode == "auto" && gnome->scriptURL.empty()};
            source = autoConfig.scriptURL.empty() && !autoConfig.detect ? "system settings" : sourceOf(autoConfig, "");
        }
    }
    const bool automatic = !autoConfig.scriptURL.empty() || autoConfig.detect;
    if (!autoConfig.scriptURL.empty()) {
        try {
            ProxyResolver::fetchScript(autoConfig.scriptURL, timeout);
        } catch (const Exception& exc) {
            // Browsers go direct when the script cannot be had; so do we, but the user learns why.
            return ProxyDecision{{}, FAILED + ("cannot fetch " + withoutUserInfo(autoConfig.scriptURL) + ": ") + exc.message(),
                                 source};
        }
    }

    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    const auto answer = LibproxyWorker::instance().ask(target.toString(), Timespan(left.count()));
    const std::string limit = std::to_string(timeout.totalSeconds()) + " s";
    if (!answer)
        return ProxyDecision{{}, (automatic ? FAILED : "system proxy lookup failed: ") + ("no answer within " + limit), source};
    if (!answer->answered)
        return ProxyDecision{{}, automatic ? FAILED + std::string("the script gave no usable answer") : "", source};

    ProxyDecision decision{usable(answer->list, "the system's answer"), "", source};
    const bool direct = decision.route.size() == 1 && decision.route[0].isDirect();
    // libproxy reads no all_proxy for web URLs; the tunnel honours it as before, when nothing
    // more specific is set.
    if (direct && !automatic && proxyVariable.empty()) {
        const std::string all = firstSet({"all_proxy", "ALL_PROXY"});
        if (!all.empty()) {
            ProxyRoute route = usable(all, "all_proxy");
            if (!route.empty()) return ProxyDecision{route, "", "environment"};
        }
    }
    if (decision.route.empty())
        decision.failure = "the system's proxy cannot carry a tunnel (SOCKS or another kind): connecting directly";
    return decision;
}

} // namespace Tovra::Net
