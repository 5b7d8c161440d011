// Windows: the TLS engine over Schannel, every SSPI call through the security library's table.
#include "SecureSocketImpl.h"

#include "CertificateChain.h"
#include "CertificateNative.h"
#include "CertificateRequestWatch.h"
#include "ContextNative.h"
#include "Handles.h"
#include "PeerVerification.h"
#include "StatusText.h"

#include "Tovra/NetException.h"
#include "Tovra/ThreadLocal.h"
#include "Tovra/UnicodeConverter.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace Tovra::Net {

namespace {

// Larger than the biggest record a TLS header can announce (5 + 65535 bytes), so a record that
// is announced always fits and is judged by the package, and large enough to take several full
// records with one receive.
constexpr std::size_t kInputCapacity = 80 * 1024;
// Records encrypted into one buffer before it goes to the socket: fewer, larger sends.
constexpr std::size_t kRecordsPerBatch = 16;
constexpr std::size_t kRecordHeader = 5;

const SecurityFunctionTableW& sspi()
{
    return SecurityLibrary::functions();
}

ULONG requestFlags(Context::VerificationMode mode)
{
    // Only the credentials we supplied (none) answer a certificate request, in a renegotiation
    // as much as in the first handshake.
    ULONG flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM | ISC_REQ_USE_SUPPLIED_CREDS;
    if (mode != Context::VERIFY_NONE) flags |= ISC_REQ_INTEGRITY;
    // The certificate checks after the handshake decide, with the application's handler.
    if (mode == Context::VERIFY_NONE || mode == Context::VERIFY_RELAXED) flags |= ISC_REQ_MANUAL_CRED_VALIDATION;
    return flags;
}

} // namespace

struct SecureSocketImpl::State {
    enum class Phase { Created, Handshaking, Connected, Closed };

    explicit State(SecureSocketImpl& owner) : owner(owner), flags(requestFlags(owner._pContext->verificationMode()))
    {
    }

    SecureSocketImpl& owner;
    const ULONG flags;
    Phase phase = Phase::Created;
    // The first handshake has completed (a renegotiation may be running now).
    bool connectedOnce = false;
    // Schannel reported the last handshake as a reconnect with a cached session.
    bool resumed = false;
    CredHandle* credentials = nullptr;
    SecurityContextHandle context;
    SECURITY_STATUS handshakeStatus = SEC_I_CONTINUE_NEEDED;
    // The handshake must read before it calls the package again.
    bool needInput = true;
    SecPkgContext_StreamSizes sizes{};
    std::optional<X509Certificate> peer;
    // Reads the first handshake's server records for a request of a client certificate.
    CertificateRequestWatch certificateRequestWatch;

    // Bytes received and not yet used by the package: input[inStart, inEnd).
    std::vector<char> input;
    std::size_t inStart = 0;
    std::size_t inEnd = 0;
    // Bytes for the wire not yet taken by the socket: output[outSent, end).
    std::vector<char> output;
    std::size_t outSent = 0;
    // The plaintext count of the records in output, or -1 when output holds handshake tokens.
    int pendingPlain = -1;
    // Decrypted bytes not yet handed out: overflow[overflowStart, end).
    std::vector<char> overflow;
    std::size_t overflowStart = 0;
    bool peerClosed = false;
    int waitMode = SocketImpl::SELECT_READ;

    StreamSocketImpl& socket() { return *owner._pSocket; }

    void startHandshake();
    int continueHandshake();
    void finishHandshake();
    void beginRenegotiation();
    SECURITY_STATUS initialize(bool withInput);
    void appendToken(const SecBuffer& token);
    bool flush(const char* failureText);
    int readInput(const char* failureText);
    bool wholeRecordBuffered() const;
    SECURITY_STATUS decryptFront(const char*& plain, std::size_t& plainLength);
    int encryptBatch(const char* data, int length);
    int takeOverflow(char* buffer, int length);
    void sendCloseNotify();
    void release() noexcept;
};

void SecureSocketImpl::State::startHandshake()
{
    Context& ctx = *owner._pContext;
    credentials = ctx.native().acquireCredentials(ctx);
    input.resize(kInputCapacity);
    inStart = inEnd = 0;
    phase = Phase::Handshaking;
    SECURITY_STATUS status = initialize(false);
    if (status == SEC_I_INCOMPLETE_CREDENTIALS)
        throw SSLException("Handshake failed: No client credentials configured", int(status));
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) throwSecurityError("Handshake failed", status);
    handshakeStatus = status;
    needInput = true;
}

// Runs until the handshake is done or, on a non-blocking socket, the network must be waited for;
// every state it needs to go on later is in the members.
int SecureSocketImpl::State::continueHandshake()
{
    for (;;) {
        if (!flush("Failed to send token to the server")) return -SocketImpl::SELECT_WRITE;
        if (handshakeStatus == SEC_E_OK) {
            finishHandshake();
            return 1;
        }
        if (needInput) {
            if (inStart == 0 && inEnd == input.size())
                throw SSLException("Error during handshake", "handshake message too large",
                                   int(SEC_E_INCOMPLETE_MESSAGE));
            int n = readInput("Error during handshake: failed to read data");
            if (n < 0) return -SocketImpl::SELECT_READ;
            if (n == 0) throw SSLException("Error during handshake: failed to read data");
            // No client certificate is ever configured, so a request for one fails at once.
            if (!connectedOnce && certificateRequestWatch.feed(input.data() + inEnd - std::size_t(n), std::size_t(n)))
                throw SSLException("Handshake failed: No client credentials configured",
                                   int(SEC_I_INCOMPLETE_CREDENTIALS));
            needInput = false;
        }
        SECURITY_STATUS status = initialize(true);
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
            handshakeStatus = status;
            needInput = status == SEC_I_CONTINUE_NEEDED && inStart == inEnd;
        } else if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needInput = true;
        } else if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
            throw SSLException("Handshake failed: No client credentials configured", int(status));
        } else {
            // The alert the package prepared tells the server why; it is sent if the socket takes
            // it now, never waited for.
            flush("Socket error during handshake");
            throwSecurityError("Error during handshake", status);
        }
    }
}

void SecureSocketImpl::State::finishHandshake()
{
    Context& ctx = *owner._pContext;
    PCCERT_CONTEXT remote = nullptr;
    SECURITY_STATUS status = sspi().QueryContextAttributesW(context.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
    if (status != SEC_E_OK) throwSecurityError("Failed to obtain peer certificate", status);
    CertContextPtr remoteOwner(remote);
    // A renegotiation that kept the certificate needs no second look at it.
    bool changed = !peer || !CertCompareCertificate(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                    peer->native().context->pCertInfo, remote->pCertInfo);
    peer = makeCertificate(remote);
    if (changed && !ctx.isForServerUse() && checkPeerIdentity(ctx, peer, owner._peerHostName))
        verifyCertificateChain(ctx, *peer);
    // Schannel resumes by itself, from its own cache keyed by the credentials and the target
    // name (both the same for every connection of a context to a host); it only says whether
    // it did. A package that does not answer has not told, which counts as not resumed.
    SecPkgContext_SessionInfo session{};
    resumed = sspi().QueryContextAttributesW(context.get(), SECPKG_ATTR_SESSION_INFO, &session) == SEC_E_OK &&
              (session.dwFlags & SSL_SESSION_RECONNECT) != 0;
    status = sspi().QueryContextAttributesW(context.get(), SECPKG_ATTR_STREAM_SIZES, &sizes);
    if (status != SEC_E_OK) throwSecurityError("Failed to query stream sizes", status);
    phase = Phase::Connected;
    connectedOnce = true;
}

// The bytes after the record that asked for it belong to the new handshake.
void SecureSocketImpl::State::beginRenegotiation()
{
    phase = Phase::Handshaking;
    handshakeStatus = SEC_I_CONTINUE_NEEDED;
    needInput = inStart == inEnd;
}

SECURITY_STATUS SecureSocketImpl::State::initialize(bool withInput)
{
    SecBuffer inBuffers[2] = {{ULONG(inEnd - inStart), SECBUFFER_TOKEN, input.data() + inStart},
                              {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBuffers};
    SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    std::wstring target = UnicodeConverter::toWide(owner._peerHostName);
    bool first = !context.valid();
    ULONG attributes = 0;
    TimeStamp expiry;
    SECURITY_STATUS status = sspi().InitializeSecurityContextW(
        credentials, first ? nullptr : context.get(), target.empty() ? nullptr : target.data(), flags, 0, 0,
        withInput ? &inDesc : nullptr, 0, first ? context.get() : nullptr, &outDesc, &attributes, &expiry);
    ContextBufferPtr token(outBuffer.pvBuffer);
    if (first && FAILED(status)) context.forget();
    appendToken(outBuffer);
    if (withInput && status != SEC_E_INCOMPLETE_MESSAGE) {
        if (inBuffers[1].BufferType == SECBUFFER_EXTRA && inBuffers[1].cbBuffer > 0)
            inStart = inEnd - inBuffers[1].cbBuffer;
        else
            inStart = inEnd = 0;
    }
    return status;
}

void SecureSocketImpl::State::appendToken(const SecBuffer& token)
{
    if (token.cbBuffer == 0 || !token.pvBuffer) return;
    const char* bytes = static_cast<const char*>(token.pvBuffer);
    output.insert(output.end(), bytes, bytes + token.cbBuffer);
}

// True when output is all on the wire. A blocking socket sends until it is; a non-blocking one
// stops at the first refusal and keeps the rest for the next call.
bool SecureSocketImpl::State::flush(const char* failureText)
{
    while (outSent < output.size()) {
        int n;
        try {
            n = socket().sendBytes(output.data() + outSent, int(output.size() - outSent));
        } catch (const TimeoutException&) {
            throw;
        } catch (const Exception& exc) {
            throw SSLException(failureText, exc.displayText(), exc.code());
        }
        if (n < 0) {
            waitMode = SocketImpl::SELECT_WRITE;
            return false;
        }
        if (n == 0) throw SSLException(failureText);
        outSent += std::size_t(n);
    }
    output.clear();
    outSent = 0;
    return true;
}

// One receive into the free end of the input; the count, 0 at the end of the stream, -1 when a
// non-blocking socket has nothing. failureText, when given, wraps the socket's errors.
int SecureSocketImpl::State::readInput(const char* failureText)
{
    if (inStart == inEnd) {
        inStart = inEnd = 0;
    } else if (inStart > 0) {
        std::memmove(input.data(), input.data() + inStart, inEnd - inStart);
        inEnd -= inStart;
        inStart = 0;
    }
    int n;
    try {
        n = socket().receiveBytes(input.data() + inEnd, int(input.size() - inEnd));
    } catch (const TimeoutException&) {
        throw;
    } catch (const Exception& exc) {
        if (!failureText) throw;
        throw SSLException(failureText, exc.displayText(), exc.code());
    }
    if (n < 0) {
        waitMode = SocketImpl::SELECT_READ;
        return -1;
    }
    inEnd += std::size_t(n);
    return n;
}

bool SecureSocketImpl::State::wholeRecordBuffered() const
{
    std::size_t held = inEnd - inStart;
    if (held < kRecordHeader) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(input.data() + inStart);
    return held >= kRecordHeader + ((std::size_t(header[3]) << 8) | header[4]);
}

// Decrypts the record at the front of the input in place; plain points into the input and stays
// valid until the next receive.
SECURITY_STATUS SecureSocketImpl::State::decryptFront(const char*& plain, std::size_t& plainLength)
{
    SecBuffer buffers[4] = {{ULONG(inEnd - inStart), SECBUFFER_DATA, input.data() + inStart},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = sspi().DecryptMessage(context.get(), &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
    plain = nullptr;
    plainLength = 0;
    const SecBuffer* extra = nullptr;
    for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA && status == SEC_E_OK) {
            plain = static_cast<const char*>(buffer.pvBuffer);
            plainLength = buffer.cbBuffer;
        } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
            extra = &buffer;
        }
    }
    if (extra)
        inStart = inEnd - extra->cbBuffer;
    else
        inStart = inEnd = 0;
    return status;
}

// Encrypts records of at most the maximum message size from data into output, one batch of them;
// returns the plaintext count they carry.
int SecureSocketImpl::State::encryptBatch(const char* data, int length)
{
    const std::size_t maxMessage = sizes.cbMaximumMessage;
    const std::size_t recordSize = sizes.cbHeader + maxMessage + sizes.cbTrailer;
    const std::size_t pieces = std::min(kRecordsPerBatch, (std::size_t(length) + maxMessage - 1) / maxMessage);
    output.resize(pieces * recordSize);
    outSent = 0;
    std::size_t used = 0;
    int taken = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        ULONG n = ULONG(std::min<std::size_t>(maxMessage, std::size_t(length - taken)));
        char* record = output.data() + used;
        std::memcpy(record + sizes.cbHeader, data + taken, n);
        SecBuffer buffers[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
                                {n, SECBUFFER_DATA, record + sizes.cbHeader},
                                {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + n},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = sspi().EncryptMessage(context.get(), 0, &desc, 0);
        if (status != SEC_E_OK) {
            output.clear();
            throwSecurityError("Failed to encrypt message", status);
        }
        // The trailer may come out shorter than its maximum; the next record follows directly.
        used += buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        taken += int(n);
    }
    output.resize(used);
    return taken;
}

int SecureSocketImpl::State::takeOverflow(char* buffer, int length)
{
    std::size_t n = std::min(std::size_t(length), overflow.size() - overflowStart);
    std::memcpy(buffer, overflow.data() + overflowStart, n);
    overflowStart += n;
    if (overflowStart == overflow.size()) {
        overflow.clear();
        overflowStart = 0;
    }
    return int(n);
}

void SecureSocketImpl::State::sendCloseNotify()
{
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof(type), SECBUFFER_TOKEN, &type};
    SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
    if (FAILED(sspi().ApplyControlToken(context.get(), &controlDesc))) return;
    inStart = inEnd = 0;
    // Records the socket has not taken yet go first, then the notification.
    initialize(false);
    flush("Failed to send the close notification");
}

void SecureSocketImpl::State::release() noexcept
{
    phase = Phase::Closed;
    context.reset();
    peer.reset();
    std::vector<char>().swap(input);
    std::vector<char>().swap(output);
    std::vector<char>().swap(overflow);
    inStart = inEnd = outSent = overflowStart = 0;
    pendingPlain = -1;
}

SecureSocketImpl::SecureSocketImpl(AutoPtr<StreamSocketImpl> pSocket, Context::Ptr pContext)
    : _pSocket(std::move(pSocket)), _pContext(std::move(pContext)), _pState(std::make_unique<State>(*this))
{
}

SecureSocketImpl::~SecureSocketImpl() = default;

int SecureSocketImpl::handshake()
{
    State& s = *_pState;
    if (s.phase == State::Phase::Connected) return 1;
    if (s.phase == State::Phase::Closed) throw SSLException("Handshake failed", "the connection is closed");
    try {
        if (s.phase == State::Phase::Created) s.startHandshake();
        return s.continueHandshake();
    } catch (...) {
        // A failed handshake leaves nothing to continue: later calls see a closed engine.
        s.release();
        throw;
    }
}

bool SecureSocketImpl::handshakeDone() const
{
    return _pState->connectedOnce && _pState->phase != State::Phase::Closed;
}

bool SecureSocketImpl::sessionReused() const
{
    return handshakeDone() && _pState->resumed;
}

int SecureSocketImpl::sendBytes(const void* buffer, int length)
{
    State& s = *_pState;
    if (s.phase == State::Phase::Closed) return 0;
    if (s.pendingPlain >= 0) {
        // The caller offers the same bytes again: they are already encrypted in output, and are
        // counted once the socket has taken all of them.
        if (!s.flush("Failed to send encrypted message")) return -1;
        return std::exchange(s.pendingPlain, -1);
    }
    if (length < 1) return 0;
    if (s.phase != State::Phase::Connected) {
        int rc = handshake();
        if (rc < 0) return rc;
    }
    const char* data = static_cast<const char*>(buffer);
    int total = 0;
    while (total < length) {
        int batch = s.encryptBatch(data + total, length - total);
        if (!s.flush("Failed to send encrypted message")) {
            // What was sent is counted now; this batch when the caller offers its bytes again.
            s.pendingPlain = batch;
            return total > 0 ? total : -1;
        }
        total += batch;
    }
    return total;
}

int SecureSocketImpl::sendPieces(const SocketBufVec& buffers)
{
    // Schannel encrypts one record at a time from one block: the runs are joined first. A retry
    // offers the same pieces, so the same bytes, again.
    static ThreadLocal<std::vector<char>> tJoined;
    std::vector<char>& joined = *tJoined;
    joined.clear();
    for (const SocketBuf& buffer : buffers) {
        const char* data = static_cast<const char*>(buffer.data);
        joined.insert(joined.end(), data, data + buffer.size);
    }
    const int n = sendBytes(joined.data(), int(joined.size()));
    if (joined.capacity() > 1024 * 1024) std::vector<char>().swap(joined);
    return n;
}

int SecureSocketImpl::receiveBytes(void* buffer, int length)
{
    State& s = *_pState;
    if (s.phase == State::Phase::Closed || length < 1) return 0;
    if (s.phase != State::Phase::Connected) {
        int rc = handshake();
        if (rc < 0) return rc;
    }
    char* out = static_cast<char*>(buffer);
    if (s.overflowStart < s.overflow.size()) return s.takeOverflow(out, length);
    int produced = 0;
    for (;;) {
        while (produced < length && s.wholeRecordBuffered()) {
            const char* plain = nullptr;
            std::size_t plainLength = 0;
            SECURITY_STATUS status = s.decryptFront(plain, plainLength);
            if (status == SEC_E_OK) {
                std::size_t n = std::min(plainLength, std::size_t(length - produced));
                std::memcpy(out + produced, plain, n);
                produced += int(n);
                s.overflow.assign(plain + n, plain + plainLength);
            } else if (status == SEC_E_INCOMPLETE_MESSAGE) {
                break;
            } else if (status == SEC_I_CONTEXT_EXPIRED) {
                s.peerClosed = true;
                return produced;
            } else if (status == SEC_I_RENEGOTIATE) {
                s.beginRenegotiation();
                int rc = handshake();
                if (rc < 0) return produced > 0 ? produced : rc;
            } else {
                // An altered or undecodable record must not look like the end of the stream.
                throwSecurityError("Failed to decrypt message", status);
            }
        }
        if (produced > 0 || s.peerClosed) return produced;
        int n = s.readInput(nullptr);
        if (n < 0) return -1;
        if (n == 0) {
            s.peerClosed = true;
            return 0;
        }
    }
}

int SecureSocketImpl::available() const
{
    return int(_pState->overflow.size() - _pState->overflowStart);
}

bool SecureSocketImpl::inputBuffered() const
{
    return available() > 0 || _pState->wholeRecordBuffered();
}

int SecureSocketImpl::waitMode() const
{
    return _pState->waitMode;
}

void SecureSocketImpl::close() noexcept
{
    State& s = *_pState;
    if (s.phase == State::Phase::Connected && s.context.valid()) {
        try {
            s.sendCloseNotify();
        } catch (...) {
            // The notification is a courtesy; the connection ends either way.
        }
    }
    abort();
}

void SecureSocketImpl::abort() noexcept
{
    _pState->release();
    try {
        _pSocket->close();
    } catch (...) {
        // Closing a handle cannot be undone or retried; nothing is left to do.
    }
}

std::optional<X509Certificate> SecureSocketImpl::peerCertificate() const
{
    return _pState->peer;
}

} // namespace Tovra::Net
