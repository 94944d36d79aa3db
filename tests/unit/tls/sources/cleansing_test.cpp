// Keys and passwords do not stay in memory that was released.
#include "support/case_name.h"
#include "support/pkcs12_der.h"
#include "support/tls_material.h"
#include "tls/sources/context.h"
#include "tls/sources/released_memory.h"
#include "tls/sources/source.h"

#include <cstring>
#include <qldapx/tls_certificate.h>

namespace qldapx_test::tls {
namespace {

using released_memory::Watch;

constexpr char password[] = "correct horse battery staple";

// What must not be found: parts of the key's number, of the lines of PEM that hold it, and of the
// password, also in characters of 16 bits.
std::vector<std::string> secrets() {
    constexpr std::size_t number = 36; // where it begins in the DER
    const Bytes der = derOf(clientKey);
    const std::size_t firstLine = clientKey.find('\n') + 1;
    return {der.substr(number, 12),
            der.substr(number + 16, 12),
            clientKey.substr(firstLine + 48, 16),
            clientKey.substr(firstLine + 65, 16),
            password + 8,
            bmpString(password).substr(20, 16)};
}

const std::vector<std::string> sought = secrets();

struct CleanCase {
    const char *name;
    int type;
    Bytes (*bytes)();
};

// Encrypted with the password, by the openssl command.
Bytes converted(const std::string &command) {
    const Folder folder;
    const std::string in = folder.write("in", clientKey + clientCertificate);
    const std::string out = folder.path("out");
    openssl(command + " -in " + in + " -out " + out + " -passout 'pass:" + password + "'");
    std::ifstream stream(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

Bytes modern() {
    return converted("pkcs12 -export");
}
Bytes tripleDesPkcs12() {
    return converted("pkcs12 -export -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES");
}
Bytes shroudedKey() {
    return bag(2, derOf(converted("pkcs8 -topk8")));
}
// As other programs than the openssl command order them.
Bytes keyFirst() {
    return pkcs12({safe({shroudedKey(), certificateBag(derOf(clientCertificate))})});
}
// The key is there and something behind it fails.
Bytes failsBehindTheKey() {
    return pkcs12({safe({shroudedKey(), certificateBag("no DER")})});
}
Bytes pemInClear() {
    return clientCertificate + clientKey;
}
Bytes pbes2() {
    return converted("pkcs8 -topk8") + clientCertificate;
}
Bytes traditional() {
    return converted("ec -aes256") + clientCertificate;
}

class Cleansing : public testing::TestWithParam<CleanCase> {};

TEST_P(Cleansing, NothingIsLeft) {
    const Context context;
    withSource(GetParam().bytes(), GetParam().type, [](const void *source) {
        const Watch watch(sought);
        ldapssl_set_client_cert(source, GetParam().type, password);
        ldapssl_set_client_private_key(source, GetParam().type, password);
        EXPECT_EQ(Watch::found(), 0);
        return 0;
    });
}

const CleanCase cleanCases[] = {
    {"PemBuffer", 3, pemInClear},
    {"Pbes2Buffer", 3, pbes2},
    {"TraditionalBuffer", 3, traditional},
    {"ModernBuffer", 6, modern},
    {"ModernFile", 5, modern},
    {"TripleDesBuffer", 6, tripleDesPkcs12},
    {"TripleDesFile", 5, tripleDesPkcs12},
    {"KeyFirstBuffer", 6, keyFirst},
    {"FailureBuffer", 6, failsBehindTheKey},
};

INSTANTIATE_TEST_SUITE_P(Sources, Cleansing, testing::ValuesIn(cleanCases), caseName<CleanCase>);

TEST(CleansingText, ReleasedByTheCaller) {
    for (const Bytes &bytes : {modern(), tripleDesPkcs12()}) {
        const BioPtr in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        const Watch watch(sought);
        BIO *text = pkcs12_BIO_to_clear_BIO(in.get(), password);
        EXPECT_EQ(contentsOf(text).find("-----BEGIN PRIVATE KEY") == Bytes::npos, false);
        const int before = Watch::found();
        BIO_free(text);
        EXPECT_EQ(Watch::found(), before);
    }
}

// A copy that nobody cleanses is found, whole or in part.
TEST(CleansingWatch, FindsCopies) {
    for (const std::string &secret : sought) {
        const Watch watch(sought);
        auto *copy = static_cast<char *>(malloc(100 + secret.size()));
        std::memcpy(copy + 50, secret.data(), secret.size());
        copy = static_cast<char *>(realloc(copy, 10));
        EXPECT_EQ(Watch::found(), 1);
        free(copy);
        EXPECT_EQ(Watch::found(), 1);
    }
}

} // namespace
} // namespace qldapx_test::tls
