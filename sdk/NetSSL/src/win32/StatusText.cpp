// Windows: the status text table. The texts are those the system shows for these codes, kept
// here so that they do not depend on the user's language or on which message DLLs are installed.
#include "StatusText.h"

#include "SecurityLibrary.h"

#include "Tovra/NetException.h"

#include <unordered_map>

namespace Tovra::Net {

namespace {

using Table = std::unordered_map<long, std::string>;

// Builds the map from a status code to the text shown with it: SSPI success and error codes, then
// CryptoAPI message errors, certificate-policy errors and trust-provider errors. It is called
// once, from the static in statusText, and the map is never changed after that. Success and
// informational codes such as SEC_E_OK and SEC_I_CONTINUE_NEEDED have entries too, so any status
// that reaches the lookup gets text of its own. The keys are long, the type the lookup takes, so
// each HRESULT-style constant is stored under its own value.
Table buildTable()
{
    // The initializer list inserts one entry at a time. If two of these names share a value, the
    // map keeps only the entry that comes first, and the later text is dropped without any
    // warning.
    return Table{
        {SEC_E_OK, "The operation completed successfully."},
        {SEC_E_INSUFFICIENT_MEMORY, "Not enough memory is available to complete this request."},
        {SEC_E_INVALID_HANDLE, "The handle specified is invalid."},
        {SEC_E_UNSUPPORTED_FUNCTION, "The function requested is not supported."},
        {SEC_E_TARGET_UNKNOWN, "The specified target is unknown or unreachable."},
        {SEC_E_INTERNAL_ERROR, "The Local Security Authority cannot be contacted."},
        {SEC_E_SECPKG_NOT_FOUND, "The requested security package does not exist."},
        {SEC_E_NOT_OWNER, "The caller is not the owner of the desired credentials."},
        {SEC_E_CANNOT_INSTALL, "The security package failed to initialize, and cannot be installed."},
        {SEC_E_INVALID_TOKEN, "The token supplied to the function is invalid."},
        {SEC_E_CANNOT_PACK,
         "The security package is not able to marshall the logon buffer, so the logon attempt has failed."},
        {SEC_E_QOP_NOT_SUPPORTED, "The per-message Quality of Protection is not supported by the security package."},
        {SEC_E_NO_IMPERSONATION, "The security context does not allow impersonation of the client."},
        {SEC_E_LOGON_DENIED, "The logon attempt failed."},
        {SEC_E_UNKNOWN_CREDENTIALS, "The credentials supplied to the package were not recognized."},
        {SEC_E_NO_CREDENTIALS, "No credentials are available in the security package."},
        {SEC_E_MESSAGE_ALTERED, "The message or signature supplied for verification has been altered."},
        {SEC_E_OUT_OF_SEQUENCE, "The message supplied for verification is out of sequence."},
        {SEC_E_NO_AUTHENTICATING_AUTHORITY, "No authority could be contacted for authentication."},
        {SEC_I_CONTINUE_NEEDED,
         "The function completed successfully, but must be called again to complete the context."},
        {SEC_I_COMPLETE_NEEDED, "The function completed successfully, but CompleteToken must be called."},
        {SEC_I_COMPLETE_AND_CONTINUE, "The function completed successfully, but both CompleteToken and this "
                                      "function must be called to complete the context."},
        {SEC_I_LOCAL_LOGON, "The logon was completed, but no network authority was available. The logon was "
                            "made using locally known information."},
        {SEC_E_BAD_PKGID, "The requested security package does not exist."},
        {SEC_E_CONTEXT_EXPIRED, "The context has expired and can no longer be used."},
        {SEC_I_CONTEXT_EXPIRED, "The context has expired and can no longer be used."},
        {SEC_E_INCOMPLETE_MESSAGE, "The supplied message is incomplete. The signature was not verified."},
        {SEC_E_INCOMPLETE_CREDENTIALS, "The credentials supplied were not complete, and could not be verified. "
                                       "The context could not be initialized."},
        {SEC_E_BUFFER_TOO_SMALL, "The buffers supplied to a function was too small."},
        {SEC_I_INCOMPLETE_CREDENTIALS, "The credentials supplied were not complete, and could not be verified. "
                                       "Additional information can be returned from the context."},
        {SEC_I_RENEGOTIATE, "The context data must be renegotiated with the peer."},
        {SEC_E_WRONG_PRINCIPAL, "The target principal name is incorrect."},
        {SEC_I_NO_LSA_CONTEXT, "There is no LSA mode context associated with this context."},
        {SEC_E_TIME_SKEW, "The clocks on the client and server machines are skewed."},
        {SEC_E_UNTRUSTED_ROOT, "The certificate chain was issued by an authority that is not trusted."},
        {SEC_E_ILLEGAL_MESSAGE, "The message received was unexpected or badly formatted."},
        {SEC_E_CERT_UNKNOWN, "An unknown error occurred while processing the certificate."},
        {SEC_E_CERT_EXPIRED, "The received certificate has expired."},
        {SEC_E_ENCRYPT_FAILURE, "The specified data could not be encrypted."},
        {SEC_E_DECRYPT_FAILURE, "The specified data could not be decrypted."},
        {SEC_E_ALGORITHM_MISMATCH,
         "The client and server cannot communicate, because they do not possess a common algorithm."},
        {SEC_E_SECURITY_QOS_FAILED, "The security context could not be established due to a failure in the "
                                    "requested quality of service (e.g. mutual authentication or delegation)."},
        {SEC_E_UNFINISHED_CONTEXT_DELETED, "A security context was deleted before the context was completed. "
                                           "This is considered a logon failure."},
        {SEC_E_WRONG_CREDENTIAL_HANDLE,
         "The supplied credential handle does not match the credential associated with the security context."},
        {SEC_E_CRYPTO_SYSTEM_INVALID,
         "The crypto system or checksum function is invalid because a required function is unavailable."},
        {SEC_E_STRONG_CRYPTO_NOT_SUPPORTED, "The other end of the security negotiation is requires strong crypto "
                                            "but it is not supported on the local machine."},
        {SEC_E_BAD_BINDINGS, "Client's supplied SSPI channel bindings were incorrect."},
        {SEC_E_CERT_WRONG_USAGE, "The certificate is not valid for the requested usage."},
        {SEC_E_INVALID_PARAMETER, "One or more of the parameters passed to the function was invalid."},
        {SEC_I_NO_RENEGOTIATION, "The recipient rejected the renegotiation request."},
        {SEC_E_NO_CONTEXT, "The required security context does not exist."},
        {SEC_E_APPLICATION_PROTOCOL_MISMATCH, "No common application protocol exists between the client and the "
                                              "server. Application protocol negotiation failed."},

        {CRYPT_E_MSG_ERROR, "An error occurred while performing an operation on a cryptographic message."},
        {CRYPT_E_UNKNOWN_ALGO, "Unknown cryptographic algorithm."},
        {CRYPT_E_OID_FORMAT, "The object identifier is poorly formatted."},
        {CRYPT_E_INVALID_MSG_TYPE, "Invalid cryptographic message type."},
        {CRYPT_E_UNEXPECTED_ENCODING, "Unexpected cryptographic message encoding."},
        {CRYPT_E_HASH_VALUE, "The hash value is not correct."},
        {CRYPT_E_SIGNER_NOT_FOUND, "Cannot find the original signer."},
        {CRYPT_E_BAD_LEN, "The length specified for the output data was insufficient."},
        {CRYPT_E_BAD_ENCODE, "An error occurred during encode or decode operation."},
        {CRYPT_E_FILE_ERROR, "An error occurred while reading or writing to a file."},
        {CRYPT_E_NOT_FOUND, "Cannot find object or property."},
        {CRYPT_E_EXISTS, "The object or property already exists."},
        {CRYPT_E_NO_PROVIDER, "No provider was specified for the store or object."},
        {CRYPT_E_SELF_SIGNED, "The specified certificate is self signed."},
        {CRYPT_E_DELETED_PREV, "The previous certificate or CRL context was deleted."},
        {CRYPT_E_NO_MATCH, "Cannot find the requested object."},
        {CRYPT_E_REVOKED, "The certificate is revoked."},
        {CRYPT_E_NO_REVOCATION_DLL, "No Dll or exported function was found to verify revocation."},
        {CRYPT_E_NO_REVOCATION_CHECK, "The revocation function was unable to check revocation for the certificate."},
        {CRYPT_E_REVOCATION_OFFLINE,
         "The revocation function was unable to check revocation because the revocation server was offline."},
        {CRYPT_E_NOT_IN_REVOCATION_DATABASE, "The certificate is not in the revocation server's database."},
        {CRYPT_E_SECURITY_SETTINGS, "The cryptographic operation failed due to a local security option setting."},

        {CERT_E_EXPIRED, "A required certificate is not within its validity period when verifying against the "
                         "current system clock or the timestamp in the signed file."},
        {CERT_E_VALIDITYPERIODNESTING, "The validity periods of the certification chain do not nest correctly."},
        {CERT_E_ROLE, "A certificate that can only be used as an end-entity is being used as a CA or vice versa."},
        {CERT_E_PATHLENCONST, "A path length constraint in the certification chain has been violated."},
        {CERT_E_CRITICAL, "A certificate contains an unknown extension that is marked 'critical'."},
        {CERT_E_PURPOSE, "A certificate being used for a purpose other than the ones specified by its CA."},
        {CERT_E_ISSUERCHAINING, "A parent of a given certificate in fact did not issue that child certificate."},
        {CERT_E_MALFORMED, "A certificate is missing or has an empty value for an important field, such as a "
                           "subject or issuer name."},
        {CERT_E_UNTRUSTEDROOT, "A certificate chain processed, but terminated in a root certificate which is not "
                               "trusted by the trust provider."},
        {CERT_E_CHAINING, "A certificate chain could not be built to a trusted root authority."},
        {CERT_E_REVOKED, "A certificate was explicitly revoked by its issuer."},
        {CERT_E_UNTRUSTEDTESTROOT, "The certification path terminates with the test root which is not trusted "
                                   "with the current policy settings."},
        {CERT_E_REVOCATION_FAILURE,
         "The revocation process could not continue - the certificate(s) could not be checked."},
        {CERT_E_CN_NO_MATCH, "The certificate's CN name does not match the passed value."},
        {CERT_E_WRONG_USAGE, "The certificate is not valid for the requested usage."},
        {CERT_E_UNTRUSTEDCA, "A certification chain processed correctly, but one of the CA certificates is not "
                             "trusted by the policy provider."},
        {CERT_E_INVALID_POLICY, "The certificate has invalid policy."},
        {CERT_E_INVALID_NAME, "The certificate has an invalid name. The name is not included in the permitted "
                              "list or is explicitly excluded."},

        {TRUST_E_PROVIDER_UNKNOWN, "Unknown trust provider."},
        {TRUST_E_ACTION_UNKNOWN,
         "The trust verification action specified is not supported by the specified trust provider."},
        {TRUST_E_SUBJECT_FORM_UNKNOWN,
         "The form specified for the subject is not one supported or known by the specified trust provider."},
        {TRUST_E_SUBJECT_NOT_TRUSTED, "The subject is not trusted for the specified action."},
        {TRUST_E_NOSIGNATURE, "No signature was present in the subject."},
        {TRUST_E_FAIL, "Generic trust failure."},
        {TRUST_E_EXPLICIT_DISTRUST, "The certificate was explicitly marked as untrusted by the user."},
        {TRUST_E_SYSTEM_ERROR, "A system-level error occurred while verifying trust."},
        {TRUST_E_NO_SIGNER_CERT, "The certificate for the signer of the message is invalid or not found."},
        {TRUST_E_COUNTER_SIGNER, "One of the counter signatures was invalid."},
        {TRUST_E_CERT_SIGNATURE, "The signature of the certificate cannot be verified."},
        {TRUST_E_TIME_STAMP, "The timestamp signature and/or certificate could not be verified or is malformed."},
        {TRUST_E_BAD_DIGEST, "The digital signature of the object did not verify."},
        {TRUST_E_BASIC_CONSTRAINTS, "A certificate's basic constraint extension has not been observed."},
    };
}

} // namespace

// Returns a reference to text that lives until the program ends: either an entry of the static
// table or the static fallback. Callers may keep the reference or pass it on without copying it.
const std::string& statusText(long status)
{
    // Initialisation of a function-local static is serialised by the compiler, so the table is
    // built once even when several handshakes fail at the same time.
    static const Table table = buildTable();
    // A static, like the table, so the reference returned for an unknown code stays valid after
    // this function returns.
    static const std::string unknown = "Internal SSPI error";
    // find only reads the map, which is const once it is built. Threads that fail at the same time
    // can look up their codes without a lock. An unknown code finds nothing and adds nothing to
    // the table.
    auto it = table.find(status);
    // For example, SEC_E_CERT_EXPIRED yields "The received certificate has expired.", and any code
    // not listed above yields "Internal SSPI error".
    return it != table.end() ? it->second : unknown;
}

// Always throws; it never returns, so a caller can end a branch with it. The message says which
// step failed, and the status supplies both the detail text and the exception's code.
void throwSecurityError(const std::string& message, long status)
{
    // For example, ("Failed to encrypt message", SEC_E_ENCRYPT_FAILURE) throws an SSLException
    // with that message, the detail "The specified data could not be encrypted." and the status as
    // its code. On Windows long and int are both 32 bits, so the int conversion keeps the status's
    // bits unchanged.
    throw SSLException(message, statusText(status), int(status));
}

} // namespace Tovra::Net
