/*
 * Checks that a module's optional requirements are declared consistently and that its files can
 * cope while one is absent. OptionalProblems first walks the requirements and collects their names
 * in a set, then uses that set to check the optional list and each resource's condition. A
 * resource whose condition is faulty gets that one sentence and its content is not read, because
 * the content rules depend on which requirement the file is delivered under. Problems are appended
 * to one shared list, so the order of the walks is the order of the sentences.
 */
#include "sdk/catalogue/checks/optional_requirements.h"

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/requirements.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;

constexpr std::string_view kOnlyWhenBound = "only-when-bound";

// The problems of a resource's "only-when-bound"; whether the rest of the
// resource is still looked at. required holds every name of Requires.
bool onlyWhenBoundProblems(const Manifest& m, const WordSet& required, const Values& resource, const std::string& id,
                           Texts& problems) {
  // An absent key is fine and lets the content be checked. A key that is present with the value
  // null is not absent: it goes on to the next test and is refused there.
  const json::Any* when = memberOf(resource, kOnlyWhenBound);
  if (when == nullptr) return true;
  // The kind is tested first, so AsString is reached only for a string.
  if (when->Kind() != json::Kind::String || when->AsString().empty()) {
    problems.push_back(Sprintf("%s's resource %s says %s %v; it names one requirement the module requires optionally",
                               m.Module, id, kOnlyWhenBound, *when));
    return false;
  }
  if (!isKind(resource, "file")) {
    // The type may be missing altogether; an empty value then takes its place in the sentence and
    // prints as <nil>.
    const json::Any* type = memberOf(resource, "type");
    problems.push_back(
        Sprintf("%s's resource %s is a %v and says %s: only a file is left out while a requirement is "
                "absent (dalme/hq ADR 0330 §5)",
                m.Module, id, type ? *type : json::Any(), kOnlyWhenBound));
    return false;
  }
  const std::string& named = when->AsString();
  // Must come before the IsOptional test, which also fails for a name that is not required at all;
  // the other way round, such a name would be called a hard requirement.
  if (!required.contains(named)) {
    problems.push_back(Sprintf("%s's resource %s is delivered only when %q is bound, and %s does not require it",
                               m.Module, id, named, m.Module));
    return false;
  }
  if (!IsOptional(m, named)) {
    problems.push_back(
        Sprintf("%s's resource %s is delivered only when %q is bound, which is a hard requirement and "
                "always bound: mark the requirement optional, or drop %s",
                m.Module, id, named, kOnlyWhenBound));
    return false;
  }
  return true;
}

// The placeholders of a file's content that stand empty, or never render,
// while a requirement is absent. when is the requirement the file is
// delivered under; empty when none.
void contentProblems(const Manifest& m, const Values& resource, const std::string& id, std::string_view when,
                     Texts& problems) {
  std::string_view content = textOf(resource, "content");
  // Both kinds of placeholder looked for below begin with these two characters, so content without
  // them needs no search.
  if (content.find("${") == std::string_view::npos) return;
  for (const platform::regex::Match& found : vocabulary().bound.FindAll(content)) {
    std::string_view p = found[1];
    std::string_view k = found[2];
    // An empty default counts as none, since the text would still be empty while the requirement
    // is absent.
    bool defaulted = found.Matched(3) && !found[3].empty();
    if (IsOptional(m, p)) {
      // A file delivered only while p is bound never renders without it, so it needs no default
      // for p. It still needs one for every other optional requirement, as a file has just one
      // condition.
      if (!defaulted && p != when) {
        problems.push_back(
            Sprintf("%s's resource %s says ${bound:%s:%s}, and %q is optional: while it is absent this "
                    "would be empty. Name its value then — ${bound:%s:%s|default:<value>} — or deliver "
                    "the file only while it is bound, with \"%s\": %q (dalme/hq ADR 0330 §4)",
                    m.Module, id, p, k, p, p, k, kOnlyWhenBound, p));
      }
    } else if (defaulted) {
      problems.push_back(
          Sprintf("%s's resource %s gives ${bound:%s:%s} a default, and %q is a hard requirement, "
                  "always bound: a default it never renders only misleads a reader",
                  m.Module, id, p, k, p));
    }
  }
  for (const std::string& r : m.Requires) {
    if (!IsOptional(m, r) || r == when) continue;
    // One requirement can have several credentials, such as mq and mq-ro. Each one found is
    // reported once per file however often it occurs, whereas a bound placeholder is reported at
    // each occurrence.
    for (const std::string& n : secretNamesOf(m, r)) {
      // The closing brace keeps ${secret:mq} from matching within ${secret:mq-ro}.
      std::string quoted = "${secret:" + n + "}";
      if (content.find(quoted) == std::string_view::npos) continue;
      problems.push_back(
          Sprintf("%s's resource %s says ${secret:%s}, the credential of %q, which is optional and not "
                  "delivered while absent: deliver the file only while it is bound, with \"%s\": %q "
                  "(dalme/hq ADR 0330 §6)",
                  m.Module, id, n, r, kOnlyWhenBound, r));
    }
  }
}

}  // namespace

Texts OptionalProblems(const Manifest& m) {
  Texts problems;
  // Once walked, seen holds every required name.
  WordSet seen;
  for (const std::string& name : m.Requires) {
    // The insert has to stay on the left of the &&, so that hard requirements are recorded too.
    // Only an optional name is reported when repeated, once for each repeat: three times b gives
    // two sentences.
    if (!seen.insert(name).second && IsOptional(m, name)) {
      problems.push_back(Sprintf("%s requires %q twice; say it once, optional or not", m.Module, name));
    }
  }
  // Runs after the loop above because it relies on the finished set. Looking names up there, and
  // not in m.Requires, keeps the cost low when both lists are long.
  for (const std::string& name : optionalRequiresList(m)) {
    if (!seen.contains(name)) {
      problems.push_back(
          Sprintf("%s says %q is optional in %s and does not require it", m.Module, name, "optional-requires"));
    }
  }
  for (const Values& resource : m.Resources) {
    const std::string id = resourceID(resource);
    if (!onlyWhenBoundProblems(m, seen, resource, id, problems)) continue;
    // The kind is asked again because a resource of another kind without the key also gets this
    // far. The condition passed on is either empty or the name of an optional requirement.
    if (isKind(resource, "file")) contentProblems(m, resource, id, textOf(resource, kOnlyWhenBound), problems);
  }
  return problems;
}

}  // namespace vorl::sdk::catalogue
