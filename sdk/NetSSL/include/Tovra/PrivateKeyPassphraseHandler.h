// Supplies the passphrase of an encrypted private key when the engine asks for one. An instance
// subscribes to the SSLManager's passphrase event for its whole life.
#pragma once

#include "Tovra/BasicEvent.h"

#include <string>

namespace Tovra::Net {

class PrivateKeyPassphraseHandler {
public:
    explicit PrivateKeyPassphraseHandler(bool onServerSide);
    virtual ~PrivateKeyPassphraseHandler();
    PrivateKeyPassphraseHandler(const PrivateKeyPassphraseHandler&) = delete;
    PrivateKeyPassphraseHandler& operator=(const PrivateKeyPassphraseHandler&) = delete;

    virtual void onPrivateKeyRequested(const void* pSender, std::string& privateKey) = 0;
    bool serverSide() const { return _serverSide; }

private:
    bool _serverSide;
    BasicEvent<std::string>::Id _subscription;
};

} // namespace Tovra::Net
