// The client's certificate and key from PEM and DER.
#include "support/case_name.h"
#include "support/tls_material.h"
#include "tls/sources/context.h"
#include "tls/sources/source.h"

#include <climits>
#include <openssl/pem.h>

namespace qldapx_test::tls {
namespace {

constexpr int pem = 1, der = 2; // the files; the buffers are 2 more
constexpr char right[] = "secret";

int setCertificate(const Bytes &bytes, int type, const char *password) {
    return withSource(bytes, type, [&](const void *source) {
        return ldapssl_set_client_cert(source, type, password);
    });
}

int setKey(const Bytes &bytes, int type, const char *password) {
    return withSource(bytes, type, [&](const void *source) {
        return ldapssl_set_client_private_key(source, type, password);
    });
}

Bytes encryptedCertificate(const std::string &password) {
    const X509Ptr certificate = certificateIn(clientCertificate);
    const auto *key = reinterpret_cast<const unsigned char *>(password.data());
    return written([&](BIO *bio) {
        PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void *>(i2d_X509), PEM_STRING_X509, bio,
                           certificate.get(), EVP_aes_128_cbc(), key,
                           static_cast<int>(password.size()), nullptr, nullptr);
    });
}

Bytes keyWith(const std::string &password) {
    return written([&](BIO *bio) {
        PEM_write_bio_PKCS8PrivateKey(bio, keyIn(clientKey).get(), EVP_aes_256_cbc(),
                                      password.data(), static_cast<int>(password.size()), nullptr,
                                      nullptr);
    });
}

// By the openssl command, of the key: "pkcs8 -topk8 -scrypt", say.
Bytes converted(const std::string &command) {
    const Folder folder;
    const std::string in = folder.write("in", clientKey), out = folder.path("out");
    openssl(command + " -in " + in + " -out " + out + " -passout pass:secret");
    std::ifstream stream(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

const char *nothing = nullptr;
const std::string overlong(100000, 'x');

struct ClientCase {
    const char *name;
    int type;
    Bytes bytes;
    const char *password;
    int result;
};

class ClientCertificate : public testing::TestWithParam<ClientCase> {};
class ClientKey : public testing::TestWithParam<ClientCase> {};

TEST_P(ClientCertificate, FileAndBuffer) {
    const ClientCase &row = GetParam();
    for (int type : {row.type, row.type + 2}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const Context context;
        EXPECT_EQ(setCertificate(row.bytes, type, row.password), row.result);
        EXPECT_EQ(Context::certificate(), row.result == 0 ? clientName : "");
        EXPECT_EQ(Context::key(), "");
        EXPECT_FALSE(Context::keepsPassword());
        EXPECT_EQ(Context::anchors(), 0);
    }
}

const ClientCase certificates[] = {
    {"Pem", pem, clientCertificate, nothing, 0},
    {"PemFirstOfTwo", pem, clientCertificate + otherCertificate, nothing, 0},
    {"PemBehindItsKey", pem, clientKey + clientCertificate, nothing, 0},
    {"PemBehindAnEncryptedKey", pem, encryptedKey + clientCertificate, nothing, 0},
    {"PemNeedlessPassword", pem, clientCertificate, "needless", 0},
    {"PemEmptyPassword", pem, clientCertificate, "", 0},
    {"PemOverlongPassword", pem, clientCertificate, overlong.c_str(), 0},
    {"PemMany", pem, clientCertificate + bundle(150), nothing, 0},
    {"PemBadSecond", pem, clientCertificate + "-----BEGIN CERTIFICATE-----\n!\n", nothing, 0},
    {"PemEncrypted", pem, encryptedCertificate(right), right, 0},
    {"PemEncryptedWrong", pem, encryptedCertificate(right), "wrong", 1},
    {"PemEncryptedNoPassword", pem, encryptedCertificate(right), nothing, 1},
    {"PemEncryptedEmpty", pem, encryptedCertificate(right), "", 1},
    {"PemEncryptedOverlong", pem, encryptedCertificate(right), overlong.c_str(), 1},
    {"PemEmpty", pem, "", nothing, 1},
    {"PemGarbage", pem, "garbage", nothing, 1},
    {"PemKey", pem, clientKey, nothing, 1},
    {"PemIsDer", pem, derOf(clientCertificate), nothing, 1},
    {"PemFirstBad", pem,
     "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + clientCertificate, nothing,
     1},
    {"Der", der, derOf(clientCertificate), nothing, 0},
    {"DerAndMore", der, derOf(clientCertificate) + "more", nothing, 0},
    {"DerNeedlessPassword", der, derOf(clientCertificate), "needless", 0},
    {"DerEmpty", der, "", nothing, 1},
    {"DerGarbage", der, "garbage", nothing, 1},
    {"DerIsPem", der, clientCertificate, nothing, 1},
    {"DerKey", der, derOf(clientKey), nothing, 1},
    {"DerHugeLength", der, fromHex("30 84 7f ff ff ff 30 00"), nothing, 1},
    {"DerIsPkcs12", der, modernPkcs12(), right, 1},
    {"PemIsPkcs12", pem, modernPkcs12(), right, 1},
};

INSTANTIATE_TEST_SUITE_P(Sources, ClientCertificate, testing::ValuesIn(certificates),
                         caseName<ClientCase>);

TEST_P(ClientKey, FileAndBuffer) {
    const ClientCase &row = GetParam();
    for (int type : {row.type, row.type + 2}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const Context context;
        EXPECT_EQ(setKey(row.bytes, type, row.password), row.result);
        EXPECT_EQ(Context::key(), row.result == 0 ? clientName : "");
        EXPECT_EQ(Context::certificate(), "");
        EXPECT_FALSE(Context::keepsPassword());
    }
}

const ClientCase keys[] = {
    {"Pkcs8", pem, clientKey, nothing, 0},
    {"Pkcs8FirstOfTwo", pem, clientKey + otherKey, nothing, 0},
    {"Pkcs8BehindItsCertificate", pem, clientCertificate + clientKey, nothing, 0},
    {"Pkcs8NeedlessPassword", pem, clientKey, "needless", 0},
    {"Pbes2", pem, encryptedKey, right, 0},
    {"Pbes2Wrong", pem, encryptedKey, "wrong", 1},
    {"Pbes2NoPassword", pem, encryptedKey, nothing, 1},
    {"Pbes2EmptyPassword", pem, encryptedKey, "", 1},
    {"Pbes2Overlong", pem, encryptedKey, overlong.c_str(), 1},
    {"Pbes2LongPassword", pem, keyWith(std::string(1000, 'x')), overlong.c_str() + 99000, 0},
    {"EncryptedWithNothing", pem, keyWith(""), "", 0},
    {"EncryptedWithNothingNoPassword", pem, keyWith(""), nothing, 0},
    {"Traditional", pem, traditionalKey, right, 0},
    {"TraditionalWrong", pem, traditionalKey, "wrong", 1},
    {"TraditionalNoPassword", pem, traditionalKey, nothing, 1},
    {"TraditionalEmptyPassword", pem, traditionalKey, "", 1},
    {"Empty", pem, "", nothing, 1},
    {"Garbage", pem, "garbage", nothing, 1},
    {"Certificate", pem, clientCertificate, nothing, 1},
    {"IsDer", pem, derOf(clientKey), nothing, 1},
    {"NoKeyInside", pem, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", nothing,
     1},
    {"Der", der, derOf(clientKey), nothing, 1},
    {"DerEncrypted", der, derOf(encryptedKey), right, 1},
    {"DerEmpty", der, "", nothing, 1},
    {"DerIsPem", der, clientKey, nothing, 1},
};

INSTANTIATE_TEST_SUITE_P(Sources, ClientKey, testing::ValuesIn(keys), caseName<ClientCase>);

struct ConvertedCase {
    const char *name;
    const char *command; // of openssl
    const char *password;
    int result;
};

class ConvertedKey : public testing::TestWithParam<ConvertedCase> {};

TEST_P(ConvertedKey, FileAndBuffer) {
    const Bytes bytes = converted(GetParam().command);
    for (int type : {1, 3}) {
        const Context context;
        EXPECT_EQ(setKey(bytes, type, GetParam().password), GetParam().result);
        EXPECT_EQ(Context::key(), GetParam().result == 0 ? clientName : "");
        EXPECT_FALSE(Context::keepsPassword());
    }
}

const ConvertedCase convertedKeys[] = {
    {"Scrypt", "pkcs8 -topk8 -scrypt", right, 0},
    {"ScryptWrong", "pkcs8 -topk8 -scrypt", "wrong", 1},
    {"Pbes2Des3", "pkcs8 -topk8 -v2 des3", right, 0},
    {"Pkcs12Derivation", "pkcs8 -topk8 -v1 PBE-SHA1-3DES", right, 0},
    {"TraditionalInClear", "ec", nothing, 0},
    {"PublicKey", "pkey -pubout", nothing, 1},
};

INSTANTIATE_TEST_SUITE_P(Sources, ConvertedKey, testing::ValuesIn(convertedKeys),
                         caseName<ConvertedCase>);

TEST(ClientPair, KeyOfAnother) {
    for (int type : {1, 3}) {
        const Context context;
        EXPECT_EQ(setCertificate(clientCertificate, type, nullptr), 0);
        EXPECT_EQ(setKey(otherKey, type, nullptr), 1);
        EXPECT_EQ(Context::key(), "");
        EXPECT_EQ(setKey(clientKey, type, nullptr), 0);
        EXPECT_EQ(setKey(otherKey, type, nullptr), 1);
        EXPECT_EQ(Context::key(), clientName);
        EXPECT_EQ(Context::certificate(), clientName);
    }
}

// What fails leaves what is there; what succeeds replaces it.
TEST(ClientPair, StaysAndIsReplaced) {
    const Context context;
    EXPECT_EQ(setCertificate(clientCertificate, 3, nullptr), 0);
    EXPECT_EQ(setKey(clientKey, 3, nullptr), 0);
    for (int type : {1, 2, 3, 4, 5, 6}) {
        EXPECT_EQ(setCertificate("garbage", type, nullptr), 1);
        EXPECT_EQ(setKey("garbage", type, nullptr), 1);
    }
    EXPECT_EQ(setKey(derOf(clientKey), 2, nullptr), 1);
    EXPECT_EQ(setKey(derOf(clientKey), 4, nullptr), 1);
    EXPECT_EQ(Context::certificate() + Context::key(), std::string(clientName) + clientName);
    EXPECT_EQ(setCertificate(otherCertificate, 3, nullptr), 0);
    EXPECT_EQ(setKey(otherKey, 3, nullptr), 0);
    EXPECT_EQ(Context::certificate() + Context::key(), std::string(otherName) + otherName);
}

using Function = int (*)(const void *source, int type, const char *password);

class ClientSource : public testing::TestWithParam<Function> {};

TEST_P(ClientSource, NullIsAParameterError) {
    for (int i = 0; i < 2; ++i) {
        for (int type = -1; type < 9; ++type)
            EXPECT_EQ(GetParam()(nullptr, type, "secret"), LDAP_PARAM_ERROR) << type;
        const Context context;
        for (int type = -1; type < 9; ++type)
            EXPECT_EQ(GetParam()(nullptr, type, "secret"), LDAP_PARAM_ERROR) << type;
    }
}

TEST_P(ClientSource, OtherTypes) {
    const Context context;
    const berval value = {clientCertificate.size(), const_cast<char *>(clientCertificate.data())};
    for (int type : {0, -1, 7, 8, 100, INT_MAX, INT_MIN})
        EXPECT_EQ(GetParam()(&value, type, nullptr), 1) << type;
    EXPECT_FALSE(Context::keepsPassword());
}

TEST_P(ClientSource, NoFile) {
    const Context context;
    const Folder folder;
    for (int type : {1, 2, 5})
        for (const std::string &path : {folder.path("missing"), folder.path(""), std::string()})
            EXPECT_EQ(GetParam()(path.c_str(), type, "secret"), 1) << type << path;
    EXPECT_FALSE(Context::keepsPassword());
}

TEST_P(ClientSource, NoBytes) {
    const Context context;
    char text[] = "text";
    for (int type : {3, 4, 6})
        for (const berval value : {berval{0, text}, berval{0, nullptr}, berval{5, nullptr}})
            EXPECT_EQ(GetParam()(&value, type, nullptr), 1) << type;
}

TEST_P(ClientSource, LengthsThatOpenSslCannotTake) {
    const Context context;
    const struct {
        int type;
        Bytes bytes;
    } sources[] = {
        {3, clientKey + clientCertificate}, {4, derOf(clientCertificate)}, {6, modernPkcs12()}};
    for (const auto &[type, bytes] : sources) {
        const GuardedBytes guarded(bytes);
        for (ber_len_t size : {ber_len_t{INT_MAX} + 1, ber_len_t{UINT_MAX}, ber_len_t{UINT_MAX} + 1,
                               ber_len_t{UINT_MAX} + 1 + bytes.size(), ~ber_len_t{0}}) {
            const berval value = {size, guarded.data()};
            EXPECT_EQ(GetParam()(&value, type, "secret"), 1) << type << ": " << size;
        }
    }
}

TEST_P(ClientSource, NoContext) {
    for (int type = 1; type < 7; ++type)
        withSource(clientCertificate + clientKey, type, [&](const void *source) {
            EXPECT_EQ(GetParam()(source, type, nullptr), 1);
            return 0;
        });
}

std::string functionName(const testing::TestParamInfo<Function> &info) {
    return info.param == ldapssl_set_client_cert ? "Certificate" : "Key";
}

INSTANTIATE_TEST_SUITE_P(Both, ClientSource,
                         testing::Values(ldapssl_set_client_cert, ldapssl_set_client_private_key),
                         functionName);

} // namespace
} // namespace qldapx_test::tls
