/*
 * Checks the template rules at two levels: templateProblems on whole manifests, for the directory
 * and the archive that packs it, and templateOf on a single resource. Sentences that are the point
 * of a case are compared in full; where many bad inputs share one refusal, only its common part is
 * searched for.
 */
#include "sdk/catalogue/machine/templates.h"

#include <gtest/gtest.h>

#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// A bare member without outer braces or commas, so each case places it in its own document. Its
// directory is "files", which the cases that use it leave unstated.
const std::string kArchive = R"("build":{"artifacts":[{"name":"files","kind":"archive","from":"files"}]})";

// The resource is wrong as well, a directory that names a template, so a second sentence would
// show that the checks went on after the directory was refused.
TEST(TemplateProblems, ABadDirectoryIsTheWholeResult) {
  // The text "a\\\\b" passes through two readers: C++ leaves two backslashes and JSON leaves one.
  for (const char* dir : {"templates/", "./templates", "/srv/t", "a\\\\b", ".", ".."}) {
    const std::string doc = std::string(R"({"module":"m","templates":")") + dir +
                            R"(","resources":[{"id":"d","type":"directory","template":"x"}]})";
    const Texts got = templateProblems(manifestOf(doc));
    // Has to be an ASSERT, since got[0] is read next and an empty list has no first element.
    ASSERT_EQ(got.size(), 1u) << doc;
    EXPECT_NE(got[0].find("which is not a directory of its own"), std::string::npos) << got[0];
  }
}

TEST(TemplateProblems, TheArchivesThatPackTheDirectory) {
  struct Case {
    std::string doc;
    Texts want;
  };
  const std::string file = R"("resources":[{"id":"f","type":"file","template":"files/a.conf"}])";
  // In the case with four artifacts only a and z count: "./files/" is taken as the same directory
  // as "files", while the artifact with a url and the one packing files/sub are left out. They are
  // declared as z, then a, and expected as "a and z", which pins the sorting.
  const Case cases[] = {
      {R"({"module":"m",)" + kArchive + "}", {}},
      {R"({"module":"m","templates":"files"})",
       {"m names the templates directory \"files\" and names no template: a file resource names its template as "
        "\"files/<name>\", or the manifest says no templates directory"}},
      {R"({"module":"m","templates":"conf/tpl","resources":[{"id":"f","type":"file","template":"conf/tpl/a"}]})",
       {"m names templates and its build packs no archive from conf/tpl/: declare an artifact {\"name\": \"tpl\", "
        "\"kind\": \"archive\", \"from\": \"conf/tpl\"} (dalme/hq ADR 0349 §2)"}},
      {R"({"module":"m",)" + file +
           R"(,"build":{"artifacts":[{"name":"z","kind":"archive","from":"./files/"},)"
           R"({"name":"a","kind":"archive","from":"files"},{"name":"u","kind":"archive","from":"files","url":"https://x.org/a"},)"
           R"({"name":"s","kind":"archive","from":"files/sub"}]}})",
       {"m packs files/ into a and z; its templates are read from one archive"}},
      {R"({"module":"m",)" + file + "," + kArchive + "}", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(templateProblems(manifestOf(c.doc)), c.want) << c.doc;
}

// A template member that is null or a number still counts as has, so that it is refused rather
// than taken as absent.
TEST(TemplateOf, ReadsEachResourcesTemplate) {
  struct Case {
    const char* resource;
    bool has;
    std::string problem;
  };
  // The last case names a template outside the directory and has content too; the sentence about
  // the two places of the text is the one reported.
  const Case cases[] = {
      {R"({"id":"f","type":"file"})", false, ""},
      {R"({"id":"f","type":"file","template":"files/a.conf"})", true, ""},
      {R"({"id":"f","type":"file","template":"files/sub/b.conf"})", true, ""},
      {R"({"id":"d","type":"directory","template":"files/a"})", true,
       "m: d is a directory and names a template; only a file takes its text from one (dalme/hq ADR 0349 §2)"},
      {R"({"id":"f","type":"file","template":null})", true,
       "m: f names a template that is not a path: <nil>; a template is \"files/<name>\""},
      {R"({"id":"f","type":"file","template":12})", true,
       "m: f names a template that is not a path: 12; a template is \"files/<name>\""},
      {R"({"id":"f","type":"file","template":"/x","content":"c"})", true,
       "m: f names the template \"/x\" and says its content too; a file's text is in one place, the template or the "
       "content, never both (dalme/hq ADR 0349 §2)"},
  };
  for (const Case& c : cases) {
    TemplateOf of = templateOf("m", "files", valuesOf(c.resource));
    EXPECT_EQ(of.has, c.has) << c.resource;
    EXPECT_EQ(of.problem, c.problem) << c.resource;
  }
  // Each path misses a file below files/ in its own way: the directory itself, a step upwards, a
  // leading "./", a doubled slash, an absolute path, and "filesx", which only shares its first
  // letters with the directory.
  for (const char* bad : {"files", "files/../x", "./files/a.conf", "files//a.conf", "/files/a.conf", "filesx/a"}) {
    const std::string resource = std::string(R"({"id":"f","type":"file","template":")") + bad + "\"}";
    TemplateOf of = templateOf("m", "files", valuesOf(resource));
    // The name is kept as written even when it is refused.
    EXPECT_EQ(of.name, bad);
    EXPECT_NE(of.problem.find("which is not a file under files/ of its own repository"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
