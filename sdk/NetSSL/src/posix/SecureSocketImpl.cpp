// POSIX: the TLS engine over OpenSSL. All network I/O goes through the StreamSocketImpl by a
// BIO of our own, so that the socket's blocking mode, timeouts and error translation apply, no
// send raises SIGPIPE, and no exception crosses OpenSSL's C frames (the BIO keeps it and the
// engine rethrows it once OpenSSL has returned).
//
// The BIO never writes to the network itself: OpenSSL's records collect in an output buffer
// that the engine sends once the call is over, so the records of one send go out in one system
// call (on loopback each send also costs a wake-up of the receiver). Input is received in
// blocks of several records and handed to OpenSSL as it asks.
#include "SecureSocketImpl.h"

#include "CertificateNative.h"
#include "ContextNative.h"
#include "PeerVerification.h"
#include "Tovra/Exception.h"
#include "Tovra/IPAddress.h"
#include "Tovra/NetException.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace Tovra::Net {

namespace {

// Several whole records per receive. Bytes are received into a buffer of the thread's; only what
// OpenSSL has not taken when its call returns moves to a buffer of the connection's own, so an
// idle connection holds none and a busy one allocates nothing per message.
constexpr std::size_t INPUT_SIZE = 64 * 1024;
// The plaintext one send encrypts at most: the records of one batch of frames.
constexpr int MAX_BATCH = 256 * 1024;
// An output buffer that grew beyond this is given back once sent.
constexpr std::size_t OUTPUT_KEEP = 512 * 1024;

BIO_METHOD* socketBioMethod();
int engineIndex();

// TLS in TLS: the engine of a server's TLS receives through the engine of a proxy's, on the same
// thread and inside its own OpenSSL call, so each level of that nesting has a thread buffer of its
// own. An engine call holds its level while it runs.
class ThreadInput {
public:
    ThreadInput() { ++depth(); }
    ~ThreadInput() { --depth(); }
    ThreadInput(const ThreadInput&) = delete;
    ThreadInput& operator=(const ThreadInput&) = delete;

    // The buffer of the innermost running engine call.
    static char* buffer()
    {
        thread_local std::vector<std::unique_ptr<char[]>> levels;
        const std::size_t level = std::size_t(std::max(depth(), 1) - 1);
        while (levels.size() <= level) levels.emplace_back(new char[INPUT_SIZE]);
        return levels[level].get();
    }

private:
    static int& depth()
    {
        thread_local int value = 0;
        return value;
    }
};

} // namespace

struct SecureSocketImpl::State {
    UniqueSsl ssl;
    bool handshakeDone = false;
    bool closed = false;
    bool clientCertificateRequested = false;
    int waitMode = SocketImpl::SELECT_READ;
    std::optional<X509Certificate> peerCertificate;
    // Problems the chain verification found: (depth, error), in the order found.
    std::vector<std::pair<int, int>> chainErrors;
    // Bytes received and not yet handed to OpenSSL: received only when it is empty, so that
    // what waits here is never a record OpenSSL already gave up on.
    // The bytes at input[inputStart, inputEnd): in the thread's buffer during an OpenSSL call,
    // else in ownInput.
    char* input = nullptr;
    std::size_t inputStart = 0;
    std::size_t inputEnd = 0;
    std::vector<char> ownInput;
    // Records written by OpenSSL and not yet sent, from outputSent on.
    std::vector<char> output;
    std::size_t outputSent = 0;
    // The plaintext count of a batch whose records are still in output: reported to the caller
    // once they are all sent, when it offers the same bytes again.
    int pendingPlaintext = 0;
    std::exception_ptr pendingException;
    StreamSocketImpl* pSocket = nullptr;

    // Client: where this connection's new sessions go, under which server (none when the
    // peer's address is unknown).
    ClientSessionCache* sessionCache = nullptr;
    std::string sessionKey;
    // A session may be resumed later only if its certificate passed every check without a
    // problem offered to the handler: a resumed session brings no chain to verify, so a problem
    // that a handler let through once would never be offered again. TLS 1.2 makes its session
    // during the handshake, before the checks, so sessions wait here until they have run.
    enum class Reuse { Pending, Allowed, Refused };
    Reuse reuse = Reuse::Pending;
    std::vector<UniqueSslSession> heldSessions;
    // Server: the TLS 1.3 tickets still to be issued, with the first data sent (sendBytes).
    int ticketsDue = 0;
};

namespace {

SecureSocketImpl::State& stateOf(BIO* bio)
{
    return *static_cast<SecureSocketImpl::State*>(BIO_get_data(bio));
}

// A client resuming after a full handshake gets two tickets, so that it can open two connections
// again; a resumption replaces the one it used.
constexpr int TICKETS_AFTER_FULL_HANDSHAKE = 2;
constexpr int TICKETS_AFTER_RESUMPTION = 1;

// Sends what the output buffer holds. False when a non-blocking socket took only part of it;
// the socket's exceptions pass through.
bool flushOutput(SecureSocketImpl::State& s)
{
    while (s.outputSent < s.output.size()) {
        const int n = s.pSocket->sendBytes(s.output.data() + s.outputSent, int(s.output.size() - s.outputSent));
        if (n < 0) {
            s.waitMode = SocketImpl::SELECT_WRITE;
            return false;
        }
        s.outputSent += std::size_t(n);
    }
    s.outputSent = 0;
    if (s.output.capacity() > OUTPUT_KEEP)
        std::vector<char>().swap(s.output);
    else
        s.output.clear();
    return true;
}

// Whether the received bytes OpenSSL has not taken start with a whole record. OpenSSL takes
// records exactly (a header, then its body), so once it returned data they start at a record.
bool wholeRecordBuffered(const SecureSocketImpl::State& s)
{
    const std::size_t held = s.inputEnd - s.inputStart;
    if (held < 5) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(s.input + s.inputStart);
    return held >= 5 + ((std::size_t(header[3]) << 8) | header[4]);
}

// After an OpenSSL call: bytes it left in the thread's buffer move to the connection's own. That
// buffer keeps its room while the connection is busy (a stream of records leaves part of one
// behind after nearly every receive) and is given back once a receive finds nothing waiting.
void keepInput(SecureSocketImpl::State& s)
{
    if (s.inputStart == s.inputEnd) {
        s.input = nullptr;
        s.inputStart = s.inputEnd = 0;
        s.ownInput.clear();
        return;
    }
    if (s.input == s.ownInput.data()) return;
    s.ownInput.assign(s.input + s.inputStart, s.input + s.inputEnd);
    s.input = s.ownInput.data();
    s.inputEnd -= s.inputStart;
    s.inputStart = 0;
}

int bioRead(BIO* bio, char* out, int length)
{
    auto& state = stateOf(bio);
    BIO_clear_retry_flags(bio);
    if (state.inputStart == state.inputEnd) {
        state.input = ThreadInput::buffer();
        state.inputStart = state.inputEnd = 0;
        int n;
        try {
            // OpenSSL may wait for the answer to what it has just written, which must be out
            // first. Without waiting, though, whatever the socket takes now is enough: a peer
            // that waits for us to read before it reads must not find us waiting to write.
            flushOutput(state);
            n = state.pSocket->receiveBytes(state.input, int(INPUT_SIZE));
        } catch (...) {
            state.pendingException = std::current_exception();
            return -1;
        }
        if (n <= 0) {
            if (n == 0) return 0;
            // Nothing waits: the connection is idle for now and needs no buffer of its own.
            if (state.ownInput.capacity() > 0) std::vector<char>().swap(state.ownInput);
            BIO_set_retry_read(bio);
            return -1;
        }
        state.inputStart = 0;
        state.inputEnd = std::size_t(n);
    }
    const std::size_t n = std::min(std::size_t(length), state.inputEnd - state.inputStart);
    std::memcpy(out, state.input + state.inputStart, n);
    state.inputStart += n;
    return int(n);
}

int bioWrite(BIO* bio, const char* data, int length)
{
    auto& state = stateOf(bio);
    BIO_clear_retry_flags(bio);
    state.output.insert(state.output.end(), data, data + length);
    return length;
}


long bioCtrl(BIO*, int cmd, long, void*)
{
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketBioMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Tovra stream socket");
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_ctrl(m, bioCtrl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

int engineIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Every problem of the chain is noted and the verification goes on: the checks after the
// handshake decide, in their order, and offer each problem to the handler.
int noteChainProblem(int ok, X509_STORE_CTX* storeCtx)
{
    if (ok) return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(storeCtx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (auto* state = ssl ? static_cast<SecureSocketImpl::State*>(SSL_get_ex_data(ssl, engineIndex())) : nullptr) {
        state->chainErrors.emplace_back(X509_STORE_CTX_get_error_depth(storeCtx), X509_STORE_CTX_get_error(storeCtx));
    }
    return 1;
}

// The server asked for a client certificate and this program has none to give. Failing here
// ends the handshake as it ends with Schannel, instead of going on without one.
int refuseClientCertificate(SSL*, void* arg)
{
    static_cast<SecureSocketImpl::State*>(arg)->clientCertificateRequested = true;
    return 0;
}

bool unknownIssuer(int error)
{
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return true;
    default: return false;
    }
}

// The server a session belongs to: the name its certificate is checked against, and the port
// (digits, so the first '/' ends it). Empty when the socket cannot tell its peer.
std::string sessionKeyOf(StreamSocketImpl& socket, const std::string& peerHostName)
{
    try {
        return std::to_string(socket.peerAddress().port()) + '/' + peerHostName;
    } catch (const Exception&) {
        return std::string();
    }
}

// Client: offers a session of an earlier connection to the same server, when the context keeps
// one, and notes where this connection's own sessions go.
void offerCachedSession(SecureSocketImpl::State& s, Context& context, const std::string& peerHostName)
{
    s.sessionKey = sessionKeyOf(*s.pSocket, peerHostName);
    if (s.sessionKey.empty()) return;
    s.sessionCache = &context.native().sessions;
    // SSL_set_session takes a reference of its own; ours goes with the pointer.
    if (UniqueSslSession session = s.sessionCache->take(s.sessionKey)) SSL_set_session(s.ssl.get(), session.get());
}

// Once the checks have decided: the sessions held so far go to the cache, or are dropped.
void decideReuse(SecureSocketImpl::State& s, bool allowed)
{
    s.reuse = allowed ? SecureSocketImpl::State::Reuse::Allowed : SecureSocketImpl::State::Reuse::Refused;
    std::vector<UniqueSslSession> held;
    held.swap(s.heldSessions);
    if (!allowed || !s.sessionCache) return;
    // A TLS 1.2 session serves many connections, and OpenSSL announces none on a resumption
    // (not even one the server renewed the ticket of): the session in use goes back.
    if (SSL_session_reused(s.ssl.get()) && SSL_version(s.ssl.get()) < TLS1_3_VERSION) {
        if (SSL_SESSION* current = SSL_get_session(s.ssl.get())) held.emplace_back(SSL_SESSION_dup(current));
    }
    for (UniqueSslSession& session : held) s.sessionCache->put(s.sessionKey, std::move(session));
}

// Server: the context issues no tickets at the end of the handshake (Context.cpp); they go out
// in front of the first data, in the same send, instead of waking the client for themselves.
void issueDueTickets(SecureSocketImpl::State& s)
{
    for (; s.ticketsDue > 0; --s.ticketsDue) SSL_new_session_ticket(s.ssl.get());
}

bool isIPAddress(const std::string& host)
{
    IPAddress address;
    return IPAddress::tryParse(host, address);
}

void verifyChain(const SecureSocketImpl::State& s)
{
    const X509Certificate& certificate = *s.peerCertificate;
    // The platform's policy first, with an unknown issuer left to the trust check after it.
    for (const auto& [depth, error] : s.chainErrors) {
        if (unknownIssuer(error)) continue;
        offerOrThrow(certificate, depth, error, X509_verify_cert_error_string(error),
                     SSLException("Failed to verify certificate chain"));
        break;
    }
    for (const auto& [depth, error] : s.chainErrors) {
        if (!unknownIssuer(error)) continue;
        offerOrThrow(certificate, 0, 0, "Certificate Authority not trusted",
                     CertificateValidationException("Failed to verify certificate chain: CA not trusted"));
        break;
    }
}

int transferFailed(SecureSocketImpl::State& s, int rc, const char* what)
{
    const int error = SSL_get_error(s.ssl.get(), rc);
    if (s.pendingException) {
        ERR_clear_error();
        std::rethrow_exception(std::exchange(s.pendingException, nullptr));
    }
    switch (error) {
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        s.waitMode = error == SSL_ERROR_WANT_READ ? SocketImpl::SELECT_READ : SocketImpl::SELECT_WRITE;
        if (!s.pSocket->getBlocking()) return -1;
        throw TimeoutException(what);
    case SSL_ERROR_SYSCALL:
        // The BIO reports the end of the stream as 0 and errors as exceptions; what is left is
        // an end of the TCP stream, which is the end of input.
        ERR_clear_error();
        return 0;
    default: throw SSLException(what, takeOpenSSLError());
    }
}

} // namespace

int keepClientSession(SSL* ssl, SSL_SESSION* session)
{
    auto* s = static_cast<SecureSocketImpl::State*>(SSL_get_ex_data(ssl, engineIndex()));
    if (!s || !s->sessionCache || s->reuse == SecureSocketImpl::State::Reuse::Refused) return 0;
    // The session handed over is still the connection's own, and OpenSSL marks that one as never
    // to be resumed when the connection ends without a close notification (as every aborted
    // tunnel does), which would spoil it in the cache too: the cache keeps a copy.
    UniqueSslSession copy(SSL_SESSION_dup(session));
    if (!copy) return 0;
    try {
        if (s->reuse == SecureSocketImpl::State::Reuse::Pending)
            s->heldSessions.push_back(std::move(copy));
        else
            s->sessionCache->put(s->sessionKey, std::move(copy));
    } catch (...) {
        // Out of memory: the session is simply not kept.
    }
    // OpenSSL keeps its own reference.
    return 0;
}

SecureSocketImpl::SecureSocketImpl(AutoPtr<StreamSocketImpl> pSocket, Context::Ptr pContext)
    : _pSocket(std::move(pSocket)), _pContext(std::move(pContext)), _pState(std::make_unique<State>())
{
    _pState->pSocket = _pSocket.get();
}

SecureSocketImpl::~SecureSocketImpl() = default;

int SecureSocketImpl::handshake()
{
    State& s = *_pState;
    if (s.handshakeDone) return 1;
    if (s.closed) throw SSLException("Error during handshake", "the connection is closed");
    const bool server = _pContext->isForServerUse();
    if (!s.ssl) {
        SSL_CTX* ctx = _pContext->native().acquire(*_pContext);
        s.ssl.reset(SSL_new(ctx));
        if (!s.ssl) throw SSLException("Error during handshake", takeOpenSSLError());
        BIO* bio = BIO_new(socketBioMethod());
        if (!bio) throw SSLException("Error during handshake", takeOpenSSLError());
        BIO_set_data(bio, &s);
        SSL_set_bio(s.ssl.get(), bio, bio);
        SSL_set_ex_data(s.ssl.get(), engineIndex(), &s);
        if (server) {
            SSL_set_accept_state(s.ssl.get());
        } else {
            SSL_set_verify(s.ssl.get(), SSL_VERIFY_NONE, noteChainProblem);
            // Called only when the server asks for a certificate; per connection, so the
            // shared context is never written while other handshakes read it.
            SSL_set_cert_cb(s.ssl.get(), refuseClientCertificate, &s);
            // A name for SNI; an address is never sent as one.
            if (!_peerHostName.empty() && !isIPAddress(_peerHostName)) {
                SSL_set_tlsext_host_name(s.ssl.get(), _peerHostName.c_str());
            }
            offerCachedSession(s, *_pContext, _peerHostName);
            SSL_set_connect_state(s.ssl.get());
        }
    }
    // Handshake records not yet sent go first: the peer waits for them.
    if (!flushOutput(s)) return -SocketImpl::SELECT_WRITE;
    ERR_clear_error();
    ThreadInput level;
    const int rc = SSL_do_handshake(s.ssl.get());
    keepInput(s);
    const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(s.ssl.get(), rc);
    // What this step wrote must be out before waiting for the peer's answer to it.
    const bool flushed = error == SSL_ERROR_SSL || flushOutput(s);
    if (!flushed && (rc == 1 || error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)) {
        if (!_pSocket->getBlocking()) return -SocketImpl::SELECT_WRITE;
    }
    if (rc != 1) {
        if (s.pendingException) {
            std::exception_ptr pending = std::exchange(s.pendingException, nullptr);
            ERR_clear_error();
            try {
                std::rethrow_exception(pending);
            } catch (const TimeoutException&) {
                throw;
            } catch (const Exception& exc) {
                throw SSLException("Error during handshake: failed to read data", exc.displayText(), exc.code());
            }
        }
        if (s.clientCertificateRequested) {
            ERR_clear_error();
            throw SSLException("Handshake failed: No client credentials configured");
        }
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            s.waitMode = error == SSL_ERROR_WANT_READ ? SocketImpl::SELECT_READ : SocketImpl::SELECT_WRITE;
            if (!_pSocket->getBlocking()) return -s.waitMode;
            throw TimeoutException("Timed out during the TLS handshake");
        }
        if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
            ERR_clear_error();
            throw SSLException("Error during handshake: failed to read data");
        }
        throw SSLException("Error during handshake", takeOpenSSLError());
    }
    if (!server) {
        if (X509* peer = SSL_get1_peer_certificate(s.ssl.get())) s.peerCertificate = makeCertificate(peer);
        bool problemOffered = false;
        if (checkPeerIdentity(*_pContext, s.peerCertificate, _peerHostName, &problemOffered)) {
            verifyChain(s);
            // verifyChain offers every problem it noted, or throws.
            problemOffered = problemOffered || !s.chainErrors.empty();
        }
        decideReuse(s, !problemOffered);
    } else if (SSL_version(s.ssl.get()) == TLS1_3_VERSION) {
        s.ticketsDue = SSL_session_reused(s.ssl.get()) ? TICKETS_AFTER_RESUMPTION : TICKETS_AFTER_FULL_HANDSHAKE;
    }
    s.handshakeDone = true;
    return 1;
}

bool SecureSocketImpl::handshakeDone() const
{
    return _pState->handshakeDone;
}

bool SecureSocketImpl::sessionReused() const
{
    return _pState->handshakeDone && SSL_session_reused(_pState->ssl.get()) == 1;
}

int SecureSocketImpl::sendBytes(const void* buffer, int length)
{
    State& s = *_pState;
    if (s.closed || length < 1) return 0;
    if (s.pendingPlaintext > 0) {
        // The caller offers the bytes of the batch again: they count once all its records are out.
        if (!flushOutput(s)) return -1;
        return std::exchange(s.pendingPlaintext, 0);
    }
    if (!flushOutput(s)) return -1;
    ERR_clear_error();
    issueDueTickets(s);
    ThreadInput level;
    const int rc = SSL_write(s.ssl.get(), buffer, std::min(length, MAX_BATCH));
    keepInput(s);
    if (rc <= 0) {
        const int r = transferFailed(s, rc, "Failed to send encrypted message");
        if (r == 0) throw SSLException("Failed to send encrypted message", "the connection is closed");
        return r;
    }
    if (!flushOutput(s)) {
        s.pendingPlaintext = rc;
        return -1;
    }
    return rc;
}

int SecureSocketImpl::sendPieces(const SocketBufVec& buffers)
{
    // Each run is encrypted where it lies, so the queue's chunks are not first copied into one
    // block; the records of all of them still go out in one send.
    State& s = *_pState;
    if (s.closed) return 0;
    if (s.pendingPlaintext > 0) {
        if (!flushOutput(s)) return -1;
        return std::exchange(s.pendingPlaintext, 0);
    }
    if (!flushOutput(s)) return -1;
    issueDueTickets(s);
    ThreadInput level;
    int total = 0;
    for (const SocketBuf& buffer : buffers) {
        const int length = int(std::min<std::size_t>(buffer.size, std::size_t(MAX_BATCH - total)));
        if (length < 1) break;
        ERR_clear_error();
        const int rc = SSL_write(s.ssl.get(), buffer.data, length);
        if (rc <= 0) {
            if (total > 0) break; // the failure comes back with the next call
            keepInput(s);
            const int r = transferFailed(s, rc, "Failed to send encrypted message");
            if (r == 0) throw SSLException("Failed to send encrypted message", "the connection is closed");
            return r;
        }
        total += rc;
        if (rc < length) break;
    }
    keepInput(s);
    if (!flushOutput(s)) {
        s.pendingPlaintext = total;
        return -1;
    }
    return total;
}

int SecureSocketImpl::receiveBytes(void* buffer, int length)
{
    State& s = *_pState;
    if (s.closed || length < 1) return 0;
    ERR_clear_error();
    ThreadInput level;
    char* out = static_cast<char*>(buffer);
    int rc = SSL_read(s.ssl.get(), out, length);
    int total = 0;
    // A record carries at most 16 KiB: the records already received follow in the same call, so
    // that the caller gets what one receive brought, without another system call.
    while (rc > 0) {
        total += rc;
        if (total == length || (SSL_pending(s.ssl.get()) == 0 && !wholeRecordBuffered(s))) break;
        rc = SSL_read(s.ssl.get(), out + total, length - total);
    }
    keepInput(s);
    // Reading may have made OpenSSL answer (a key update, a renegotiation): sent as far as the
    // socket takes it now; a send or the next read sends the rest.
    if (s.outputSent < s.output.size() && rc != 0) flushOutput(s);
    if (total > 0) {
        // What stopped the loop early is met again by the next call.
        ERR_clear_error();
        s.pendingException = nullptr;
        return total;
    }
    return transferFailed(s, rc, "Failed to decrypt message");
}

int SecureSocketImpl::available() const
{
    return _pState->ssl ? SSL_pending(_pState->ssl.get()) : 0;
}

bool SecureSocketImpl::inputBuffered() const
{
    const State& s = *_pState;
    if (!s.ssl || s.closed) return false;
    return SSL_pending(s.ssl.get()) > 0 || s.inputStart < s.inputEnd;
}

int SecureSocketImpl::waitMode() const
{
    return _pState->waitMode;
}

void SecureSocketImpl::close() noexcept
{
    State& s = *_pState;
    if (!s.closed && s.handshakeDone) {
        // One attempt: the notification goes out if the socket has room, and nobody waits for
        // the peer's.
        try {
            ERR_clear_error();
            // The notification follows whatever records still wait, in order.
            SSL_shutdown(s.ssl.get());
            flushOutput(s);
        } catch (...) {
        }
        s.pendingException = nullptr;
        ERR_clear_error();
    }
    abort();
}

void SecureSocketImpl::abort() noexcept
{
    State& s = *_pState;
    s.closed = true;
    try {
        _pSocket->close();
    } catch (...) {
        // Closing a handle the system already considers gone reports an error; it is gone either way.
    }
}

std::optional<X509Certificate> SecureSocketImpl::peerCertificate() const
{
    if (!_pState->peerCertificate && _pState->ssl && _pContext->isForServerUse()) {
        if (X509* peer = SSL_get1_peer_certificate(_pState->ssl.get())) return makeCertificate(peer);
    }
    return _pState->peerCertificate;
}

} // namespace Tovra::Net
