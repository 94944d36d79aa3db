#include "tls/identity.h"

#include "errors.h"
#include "password.h"
#include "text.h"
#include "tls/file.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <qldapx/tls_certificate.h>

namespace qldapx {
namespace {

/** What OpenSSL gets when it wants a password, and whether it did. */
struct PasswordRequest {
    const Secret *password;
    bool came = false;
};

int givePassword(char *buffer, int size, int /*forWriting*/, void *data) {
    auto &request = *static_cast<PasswordRequest *>(data);
    request.came = true;
    if (request.password == nullptr || request.password->size() > static_cast<std::size_t>(size))
        return -1;
    const std::size_t length = request.password->size() - 1; // without the zero byte
    std::memcpy(buffer, request.password->view().data(), length);
    return static_cast<int>(length);
}

KeyPtr keyIn(const Secret &pem, PasswordRequest &request) {
    const BioPtr reader = readerOf(pem.view());
    KeyPtr key(PEM_read_bio_PrivateKey(reader.get(), nullptr, givePassword, &request));
    ERR_clear_error();
    return key;
}

Secret askForPassword(const std::string &option, const std::string &path) {
    const std::string name = option.empty() ? "the file" : option;
    const std::string question = fmt::format("Password of {}: ", printable(path));
    return askPassword({question.c_str(), name.c_str(), "--key-password-file FILE"});
}

/** The password of a file with a key, with a zero byte behind it. */
Secret keyPassword(const std::string &option, const std::string &path, const TlsOptions &options,
                   bool json) {
    Secret password = options.passwordFile ? readPasswordFile(*options.passwordFile, json)
                                           : askForPassword(option, path);
    if (password.view().find('\0') != std::string_view::npos)
        throw UsageError("the key's password has a zero byte, which it cannot have",
                         "write the file with printf %s");
    const std::size_t size = password.size();
    password.resize(size + 1)[size] = '\0';
    return password;
}

[[noreturn]] void refuseWrongPassword(const std::string &name, const TlsOptions &options,
                                      const Secret &password) {
    const bool endsInNewline = options.passwordFile && password.view().ends_with({"\n\0", 2});
    throw UsageError(fmt::format("{}: the password is wrong", name),
                     endsInNewline ? "the password file ends with a line end, which counts as part "
                                     "of the password: write it with printf %s"
                                   : "the password that the file was written with: asked for, or "
                                     "--key-password-file FILE");
}

[[noreturn]] void refuseKey(const std::string &name, const Secret &pem) {
    const bool hasKey = pem.view().find("PRIVATE KEY-----") != std::string_view::npos;
    if (hasKey)
        throw UsageError(fmt::format("{}: the private key in the file is damaged", name),
                         "fetch the file again from where it came");
    throw UsageError(fmt::format("{}: there is no private key in PEM in the file", name),
                     "--key FILE with -----BEGIN PRIVATE KEY-----; of DER it is made by openssl "
                     "pkey -inform DER -in FILE -out PEMFILE");
}

/** Brings the key's certificate to the front: files begin with that of the CA, too. */
void putOwnFirst(Certificates &certificates, const EVP_PKEY *key, const std::string &keyName,
                 const std::string &certificateName) {
    const auto own = std::find_if(certificates.begin(), certificates.end(), [&](const auto &each) {
        return X509_check_private_key(each.get(), key) == 1;
    });
    ERR_clear_error();
    if (own == certificates.end())
        throw UsageError(fmt::format("{}: the key does not belong to the certificate of {}",
                                     keyName, certificateName),
                         "the key that the certificate was made for");
    std::rotate(certificates.begin(), own, own + 1);
}

ClientIdentity readPem(const TlsOptions &options, bool json) {
    const std::string &keyFile = options.keySource();
    const std::string certificateName = named("--cert", *options.certificateFile);
    const char *keyOption = options.keyFile ? "--key" : "--cert";
    const std::string keyName = named(keyOption, keyFile);
    const Secret content = readTlsFile("--cert", *options.certificateFile);
    ClientIdentity identity = {
        certificatesIn(certificateName, content.view()), readTlsFile(keyOption, keyFile), {}};
    PasswordRequest request = {nullptr};
    KeyPtr key = keyIn(identity.keyPem, request);
    if (key == nullptr && request.came) {
        identity.password = keyPassword(keyOption, keyFile, options, json);
        request.password = &identity.password;
        key = keyIn(identity.keyPem, request);
        if (key == nullptr)
            refuseWrongPassword(keyName, options, identity.password);
    }
    if (key == nullptr)
        refuseKey(keyName, identity.keyPem);
    putOwnFirst(identity.certificates, key.get(), keyName, certificateName);
    return identity;
}

/** The text that a PKCS #12 opens to, with its keys in clear; NULL when it does not open. */
BioPtr opened(const Secret &content, const char *password) {
    const BioPtr reader = readerOf(content.view());
    BioPtr text(pkcs12_BIO_to_clear_BIO(reader.get(), password));
    ERR_clear_error();
    return text;
}

Secret textOf(BIO *bio) {
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return Secret(std::string_view(data, size > 0 ? static_cast<std::size_t>(size) : 0));
}

Secret openPkcs12(const std::string &option, const std::string &path, const Secret &content,
                  const TlsOptions &options, bool json) {
    const std::string name = named(option, path);
    if (!isPkcs12(content.view()))
        throw UsageError(fmt::format("{}: this is no PKCS #12", name),
                         "--cert FILE and --key FILE are for PEM");
    // What is written without a password has the empty one or none, which is not the same.
    for (const char *none : {"", static_cast<const char *>(nullptr)})
        if (const BioPtr text = opened(content, none))
            return textOf(text.get());
    const Secret password = keyPassword(option, path, options, json);
    const BioPtr text = opened(content, password.view().data());
    if (text == nullptr)
        refuseWrongPassword(name, options, password);
    return textOf(text.get());
}

ClientIdentity readPkcs12(const TlsOptions &options, bool json) {
    const std::string &path = *options.pkcs12File;
    const std::string name = named("--p12", path);
    const Secret content = readTlsFile("--p12", path);
    ClientIdentity identity;
    identity.keyPem = openPkcs12("--p12", path, content, options, json);
    identity.certificates = certificatesIn(name, identity.keyPem.view());
    PasswordRequest request = {nullptr};
    const KeyPtr key = keyIn(identity.keyPem, request);
    if (key == nullptr)
        refuseKey(name, identity.keyPem);
    putOwnFirst(identity.certificates, key.get(), name, name);
    return identity;
}

} // namespace

ClientIdentity readIdentity(const TlsOptions &options, bool json) {
    return options.pkcs12File ? readPkcs12(options, json) : readPem(options, json);
}

Certificates pkcs12Certificates(const std::string &option, const std::string &path,
                                const Secret &content, const TlsOptions &options, bool json) {
    const Secret text = openPkcs12(option, path, content, options, json);
    return certificatesIn(named(option, path), text.view());
}

bool keyIsEncrypted(const Secret &pem) {
    PasswordRequest request = {nullptr};
    return keyIn(pem, request) == nullptr && request.came;
}

} // namespace qldapx
