// The MIME registry's identifiers and preferred extensions.
#include "platform/MimeRegistry.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Each type becomes an identifier and then an extension: image/jpeg gives "jpg", while a type with
// parameters, an unknown type and an empty text give none.
TEST(MimeRegistry, KnownTypesHaveExtensionsAndUnknownTextsHaveNone)
{
    struct Case {
        const char *mimeType;
        const char *extension;
    } cases[] = {
        {"image/png", "png"},
        {"application/pdf", "pdf"},
        {"text/html", "html"},
        {"image/jpeg", "jpg"},
        {"text/html; charset=utf-8", ""},
        {"application/x-unknown-thing", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        const QString identifier = MimeRegistry::preferredIdentifierForMimeType(c.mimeType);
        EXPECT_EQ(MimeRegistry::preferredExtensionForIdentifier(identifier), QString(c.extension))
            << c.mimeType;
    }
    // The type with a charset parameter still gets an identifier, a "dyn." one, which has no
    // extension.
    EXPECT_TRUE(MimeRegistry::preferredIdentifierForMimeType("text/html; charset=utf-8").startsWith("dyn."));
}

} // namespace
