/*
 * Feeds small JSON manifests to the build checks and compares the problems they return, mostly as
 * complete lists, so wording and order both matter. A table case holds artifacts as JSON and the
 * texts expected for them, and runs through problemsOf. The last tests cover bundles that nothing
 * delivers and the helpers BinaryOf and NamedPaths.
 */
#include "sdk/catalogue/machine/build.h"

#include <gtest/gtest.h>

#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// The build problems of artifacts written as JSON objects, module "m".
Texts problemsOf(const std::string& artifacts) {
  // The argument goes between the brackets as it stands, so commas separate several artifacts and
  // an empty string gives a build with none.
  Manifest m = manifestOf(R"({"module":"m","build":{"artifacts":[)" + artifacts + "]}}");
  return buildProblems(m.Build, m.Module);
}

// The closing brace is left off so that a case can append members. The artifact draws no problem
// by itself, so what a case reports comes from what it added.
const std::string kTool = R"({"name":"t","kind":"bundle","language":"typescript","entrypoints":["main.ts"])";
// Open-ended like kTool. The digest has the 64 lower-case hexadecimal characters the check asks
// for, or each case would report the pin too.
const std::string kArch = R"({"name":"a","kind":"archive","url":"https://files.example.org/a.tgz","sha256":")" +
                          std::string(64, 'a') + R"(","version":"1")";

TEST(BuildProblems, WalksEveryArtifact) {
  struct Case {
    std::string artifacts;
    Texts want;
  };
  // The unnamed artifact also has a bad kind and an absolute from, yet only the missing name is
  // reported. " Go " and " ALPINE" pass, since case and outer blanks are ignored there, and
  // "./cmd/tool/" gives the binary "tool" that loads names. Package "p" shows the order: env comes
  // before the source and the language. "cmd/a..b" passes as compiles, which is judged by whole
  // segments, while "vendor/a..b" fails as from, where any two dots count.
  const Case cases[] = {
      {"", {}},
      {R"({"name":"","kind":"nonsense","from":"/x"})", {"m builds an artifact with no name"}},
      {R"({"name":"  ","kind":"image","from":"."})", {}},
      {R"({"name":"i","kind":"image","from":"."},{"name":"i","kind":"image","from":"."},{"name":"i","kind":"image","from":"."})",
       {"m builds two artifacts called \"i\", and a resource naming it could mean either",
        "m builds two artifacts called \"i\", and a resource naming it could mean either"}},
      {R"({"name":"x","kind":"thing"})",
       {"m: \"x\" is a \"thing\", and an artifact is \"image\", \"archive\", \"upstream\" or \"bundle, package\"",
        "m: \"x\" says nothing about what it is built from"}},
      {kTool + R"(,"external":["a"]})", {}},
      {R"({"name":"t","kind":"bundle","language":"TypeScript","entrypoints":["main.ts"],"external":["a"]})",
       {"m: \"t\" names packages it keeps external, and only a TypeScript bundle is bundled into one file with some "
        "kept out (dalme/hq ADR 0193)"}},
      {R"({"name":"g","kind":"bundle","language":" Go ","from":"./cmd/tool/","system":" ALPINE","loads":["tool"]})",
       {}},
      {R"({"name":"g","kind":"bundle","language":"go","from":"./cmd/tool/","system":"alpine","entrypoints":["e"],"loads":["e"]})",
       {"m: \"g\" says the runtime loads \"e\", which is not among its entrypoints — what is loaded is compiled, so it "
        "is named there too"}},
      {R"({"name":"g","kind":"bundle","language":"go","from":"cmd/g"})",
       {"m: \"g\" is compiled to a binary and says no system, so it would be built for whatever the build machine "
        "happens to be. Declare one artifact per system: alpine, android, arch"}},
      {R"({"name":"g","kind":"bundle","language":"go","from":"cmd/g","system":"plan9"})",
       {"m: \"g\" is built for \"plan9\", and a system is alpine, android, arch"}},
      {kTool + R"(,"system":"arch"})",
       {"m: \"t\" names the system \"arch\" and is written in \"typescript\", which compiles to code that runs "
        "anywhere "
        "— a system that decides nothing reads as though it did"}},
      {R"({"name":"p","kind":"package","from":"src","env":{"A":"1"}})",
       {"m: \"p\" is a \"package\" and says what it is given (env). Only a bundle the node's runtime serves is given "
        "words (dalme/hq ADR 0192); a container says its own environment",
        "m: \"p\" is a bundle and names what it is built from (\"src\"). A bundle is built from the module's own "
        "directory; what it says is the language",
        "m: \"p\" is a bundle and says no language, so nothing can choose a compiler for it"}},
      {R"({"name":"i","kind":"image","from":".","compiles":"cmd/../../x"},{"name":"j","kind":"image","from":".","compiles":"cmd/.."},)"
       R"({"name":"k","kind":"image","from":".","compiles":" ../x"},{"name":"l","kind":"image","from":".","compiles":"cmd/a..b"})",
       {"m: \"i\" compiles \"cmd/../../x\", which leaves the tree it is built in",
        "m: \"j\" compiles \"cmd/..\", which leaves the tree it is built in",
        "m: \"k\" compiles \" ../x\", which leaves the tree it is built in"}},
      {R"({"name":"v","kind":"archive","from":"vendor/a..b"},{"name":"u","kind":"upstream","from":"../img"},)"
       R"({"name":"w","kind":"upstream","from":"reg/img:1.2"})",
       {"m: \"v\" is built from \"vendor/a..b\", which is outside its own repository",
        "m: \"u\" mirrors \"../img\", which names no tag or digest"}},
      {R"({"name":"i","kind":"image","from":".","language":"go","compiles":"x"})",
       {"m: \"i\" is a \"image\" and names a language. Only a bundle is compiled by the vorl; everything else brings "
        "its own recipe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(problemsOf(c.artifacts), c.want) << c.artifacts;
}

TEST(BuildProblems, PathsTellAbsentFromEmpty) {
  struct Case {
    std::string artifact;
    Texts want;
  };
  const std::string pkg = R"({"name":"p","kind":"package","language":"python")";
  // Absent and null paths pass, but an empty list is a problem, so reading the manifest has to
  // keep them apart. The image is refused for its kind and the Go bundle for its language. In the
  // last case six paths give five problems, in the order listed: "src/./x" is the one that passes.
  const Case cases[] = {
      {pkg + "}", {}},
      {pkg + R"(,"paths":null})", {}},
      {pkg + R"(,"paths":[]})",
       {"m: \"p\" names no path in paths; leave the word out to build from the module's directory"}},
      {R"({"name":"i","kind":"image","from":".","paths":[]})",
       {"m: \"i\" is a \"image\" and names paths; only a package or a bundle in a language other than Go names the "
        "paths it is built from (dalme/hq ADR 0499 clause 1)"}},
      {R"({"name":"g","kind":"bundle","language":"go","system":"arch","paths":["a"]})",
       {"m: \"g\" is a Go program and names paths: its build source is derived from the package it compiles "
        "(dalme/hq ADR 0267 clause 1, ADR 0499 clause 1)"}},
      {pkg + R"(,"paths":["src/./x"," ","./","a/../..","/etc","src/*.py"]})",
       {"m: \"p\" names an empty path",
        "m: \"p\" names the module's whole directory (\"./\") as a path; leave the word out for that",
        "m: \"p\" names the path \"a/../..\", which leaves the module's directory",
        "m: \"p\" names the path \"/etc\", which leaves the module's directory",
        "m: \"p\" names \"src/*.py\", which is a pattern; paths names files and directories"}},
  };
  for (const Case& c : cases) EXPECT_EQ(problemsOf(c.artifact), c.want) << c.artifact;
}

TEST(BuildProblems, UpstreamFilesArePinnedAndPublic) {
  const std::string noPin = "without a pinned sha256";
  struct Case {
    std::string artifact;
    Texts want;
  };
  // Each broken rule is reported separately. Naming both file and within gives one problem for the
  // pair, one for the slash in "a/b" and one for the closing slash of "d/". The http case fails on
  // scheme, digest and version. Without a url, the digest "s" is not judged for its form; one
  // message covers the whole case.
  const Case cases[] = {
      {kArch + "}", {}},
      {kArch + R"(,"file":"a/b","within":"d/"})",
       {"m: \"a\" names a file (\"a/b\") and a directory within (\"d/\"): a file is kept whole, a directory is taken "
        "out of an archive",
        "m: \"a\" names file \"a/b\", which is not a plain relative file name",
        "m: \"a\" names within \"d/\", which is not a plain relative directory"}},
      {R"({"name":"a","kind":"archive","url":"http://x.org/f","sha256":"AB","version":" "})",
       {"m: \"a\" is fetched from \"http://x.org/f\", and an upstream file is fetched over https from a named host",
        "m: \"a\" is fetched from http://x.org/f without a pinned sha256 (64 lower-case hexadecimal characters): what "
        "that address serves changes under the vorl, and only the digest says it is what was reviewed",
        "m: \"a\" pins http://x.org/f and says no version, so a person reading the pin cannot tell which release it "
        "is"}},
      {R"({"name":"i","kind":"image","from":".","version":"1"})",
       {"m: \"i\" is a \"image\" and names an upstream file (url, sha256, version, file, within): only an archive is "
        "mirrored from one (dalme/hq ADR 0316)"}},
      {R"({"name":"a","kind":"archive","from":"x","sha256":"s"})",
       {"m: \"a\" names a sha256, a version, a file or a directory within, and no url to fetch it from"}},
  };
  for (const Case& c : cases) EXPECT_EQ(problemsOf(c.artifact), c.want) << c.artifact;
  // The answer is a reason that fits into a message, or an empty string for a public name. Letter
  // case and a closing dot make no difference, as "FILES.CORP." and "Files.Example.ORG." show.
  EXPECT_EQ(notAPublicHost("1.2.3.4"), "an address rather than a name");
  EXPECT_EQ(notAPublicHost("::1"), "an address rather than a name");
  EXPECT_EQ(notAPublicHost("FILES.CORP."), "a name under .corp, which is nobody's public domain");
  EXPECT_EQ(notAPublicHost("box"), "a name with no domain");
  EXPECT_EQ(notAPublicHost("Files.Example.ORG."), "");
  // A host written with escapes is no name that can be judged.
  EXPECT_EQ(problemsOf(R"({"name":"a","kind":"archive","url":"https://files.%63orp/f","sha256":")" +
                       std::string(64, 'a') + R"(","version":"1"})"),
            Texts{"m: \"a\" is fetched from \"https://files.%63orp/f\", and an upstream file is fetched over https "
                  "from a named host"});
  // The lone "%" is no valid escape, so the general message is expected, not the one about
  // addresses that the same url without it gets below. The digest and the missing version add
  // problems, so only the first is compared.
  const Texts addressed = problemsOf(R"({"name":"a","kind":"archive","url":"https://1.2.3.4:8/f%","sha256":"x"})");
  ASSERT_FALSE(addressed.empty());
  EXPECT_EQ(
      addressed[0],
      "m: \"a\" is fetched from \"https://1.2.3.4:8/f%\", and an upstream file is fetched over https from a named "
      "host");
  // With a full pin and a version, the host is all that is left to object to.
  EXPECT_EQ(problemsOf(R"({"name":"a","kind":"archive","url":"https://1.2.3.4:8/f","sha256":")" + std::string(64, 'a') +
                       R"(","version":"1"})"),
            Texts{"m: \"a\" is fetched from https://1.2.3.4:8/f, an address rather than a name: an upstream file is "
                  "somebody else's release, published under a public name"});
}

TEST(BuildProblems, ABundleGivesItselfOnlyItsOwnWords) {
  // Problems come in key order, BAD, S, VORL_TOOL_ENV, not in the order of the JSON. The runtime's
  // own word is matched with its case, so "vorl_tool_env" passes. FINE may mix both references
  // with plain text; the capital in "${dir:A}" is what sets BAD apart.
  const Texts got = problemsOf(
      kTool +
      R"(,"env":{"VORL_TOOL_ENV":"x","vorl_tool_env":"x","FINE":"${dir:a}/b${port:1}","BAD":"${dir:A}","S":"${secret:k}"}})");
  EXPECT_EQ(got, (Texts{
                     "m: \"t\" gives BAD the value \"${dir:A}\". A bundle's word is a path or a constant, written with "
                     "${dir:…} and ${port:…} only; a secret reaches a tool as a file the vorl places, named by its "
                     "path, never as its content (dalme/hq ADR 0192)",
                     "m: \"t\" gives S the value \"${secret:k}\". A bundle's word is a path or a constant, written "
                     "with ${dir:…} and ${port:…} only; a secret reaches a tool as a file the vorl places, named by "
                     "its path, never as its content (dalme/hq ADR 0192)",
                     "m: \"t\" gives itself VORL_TOOL_ENV, which the node's runtime sets for itself; a bundle is given "
                     "its own words beside the runtime's, never in place of them (dalme/hq ADR 0192)",
                 }));
}

TEST(UndeliveredBundles, ABundleNothingCarries) {
  // The outer braces are missing so that each call can put other members in front. Only two of the
  // five are reported: "a" has no loads and "b" an empty list. "c" is loaded, "d" is run by the
  // process resource and "e" is not a bundle.
  const std::string bundles =
      R"("build":{"artifacts":[{"name":"a","kind":"bundle"},{"name":"b","kind":"bundle","loads":[]},)"
      R"({"name":"c","kind":"bundle","loads":["x"]},{"name":"d","kind":"bundle"},{"name":"e","kind":"image"}]},)"
      R"("resources":[{"id":"p","type":"process","artifact":"d"}])";
  const Texts got = undeliveredBundles(manifestOf(R"({"module":"m",)" + bundles + "}"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].starts_with("m: the bundle \"a\" would be built and never reach a machine")) << got[0];
  EXPECT_TRUE(got[1].starts_with("m: the bundle \"b\" would be built")) << got[1];
  // The same bundles draw nothing here, because either exemption covers the whole module.
  EXPECT_EQ(undeliveredBundles(manifestOf(R"({"module":"node-tools",)" + bundles + "}")), Texts{});
  EXPECT_EQ(undeliveredBundles(manifestOf(R"({"module":"m","tools":["t"],)" + bundles + "}")), Texts{});
}

TEST(BinaryOfAndNamedPaths, FollowTheArtifacts) {
  Artifact a;
  a.Name = "n";
  // "./" leaves no last part to name the binary after, so the artifact's own name is used.
  a.From = "./";
  a.Language = "go";
  EXPECT_EQ(BinaryOf(a), "n");
  a.From = "./cmd/tool/";
  EXPECT_EQ(BinaryOf(a), "tool");
  // A stated binary is trimmed and wins over the path.
  a.Binary = " bin ";
  EXPECT_EQ(BinaryOf(a), "bin");
  // The result is empty here even with Binary set; bundleProblems then compares loads with the
  // entrypoints.
  a.Language = "rust";
  EXPECT_EQ(BinaryOf(a), "");
  // "a/" and "a" count as one path, so three entries come out as two.
  Manifest m = manifestOf(R"({"module":"m","build":{"artifacts":[{"name":"x","kind":"package","paths":["a/","b"]},)"
                          R"({"name":"y","kind":"package","paths":["a"]}]}})");
  NamedPathsOf named = NamedPaths(m);
  EXPECT_EQ(named.paths, (Texts{"a", "b"}));
  EXPECT_TRUE(named.every);
  // z names no paths, and one such artifact is enough to empty the list and turn every false, even
  // though x and y still name theirs.
  Artifact whole;
  whole.Name = "z";
  whole.Kind = "package";
  m.Build->Artifacts.push_back(whole);
  named = NamedPaths(m);
  EXPECT_TRUE(named.paths.empty());
  EXPECT_FALSE(named.every);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
