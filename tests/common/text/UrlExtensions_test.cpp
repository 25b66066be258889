/*
 * Checks percent escaping in its three variants, the way back, and the helpers that build URLs and
 * links. One sample string goes through all three variants, so the expected results differ only in
 * the characters on which the variants disagree. Text that cannot be converted comes back as a
 * null string and not as a partial result.
 */
#include "common/text/UrlExtensions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
const QString kSample = QString::fromUtf8("a b;?:@&=$+{}<>,_~!'\"()/%#[]\xC3\xA9");
}

TEST(PercentEscapes, ThreeSets) {
  // The share variant also escapes "_" as %5F. The key variant leaves "_" alone but escapes ~ ! '
  // ( and ), which the other two keep.
  EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncoding(kSample),
            "a%20b%3B%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C_~!'%22()/%25%23%5B%5D%C3%A9");
  EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncodingForShare(kSample),
            "a%20b%3B%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C%5F~!'%22()/%25%23%5B%5D%C3%A9");
  EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(kSample),
            "a%20b%3B%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C_%7E%21%27%22%28%29%2F%25%23%5B%5D%C3%A9");
  EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncoding("Abc-09.*"), "Abc-09.*");
}

TEST(PercentEscapes, EncodingsAndReplacement) {
  EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncoding(QString::fromUtf8("\xC3\xA9"), QStringConverter::Latin1),
            "%E9");
  // The euro sign has no Latin-1 form.
  EXPECT_TRUE(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(QString::fromUtf8("\xE2\x82\xAC"),
                                                                     QStringConverter::Latin1)
                  .isNull());

  // An escape that is not two hex digits, such as "%zz" or the cut-off "%4", stays as it is.
  EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding("a%20b%C3%a9%zz%4"),
            QString::fromUtf8("a b\xC3\xA9%zz%4"));
  EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding("%E9", QStringConverter::Latin1),
            QString::fromUtf8("\xC3\xA9"));
  // The bytes FF FE are not valid UTF-8, so there is no text to return.
  EXPECT_TRUE(stringByReplacingRFC3875PercentEscapesUsingEncoding("%FF%FE").isNull());

  // Escaping for a key and replacing the escapes must give back the same password, even with "%",
  // "+" and characters outside ASCII in it.
  const QString password = QString::fromUtf8("p@ss w%rd+=&?#/\xE5\xAF\x86\xF0\x9F\x94\x91");
  EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding(
                stringByAddingRFC3875PercentEscapesUsingEncodingForKey(password)),
            password);
}

TEST(Urls, FromTextLinksAndCertificates) {
  const QUrl url = urlWithUtf8String(QString::fromUtf8("https://host/a b/\xC3\xA9?q=1#top"));
  ASSERT_TRUE(url.isValid());
  EXPECT_EQ(url.toString(QUrl::FullyEncoded), "https://host/a%20b/%C3%A9?q=1#top");

  const QString link = hyperlinkFromString("Read <this>", QUrl("https://host/p?a=1&b=2"));
  // Both the address and the label are escaped for HTML, so "&" and "<" cannot break the markup.
  EXPECT_EQ(link, "<a href=\"https://host/p?a=1&amp;b=2\" style=\"color:#0000ff\">Read &lt;this&gt;</a>");

  for (const char* host : {"localhost", "127.0.0.1", "example.com", ""})
    EXPECT_FALSE(allowsAnyHTTPSCertificateForHost(host)) << host;
}
