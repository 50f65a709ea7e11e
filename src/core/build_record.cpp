/*
 * Flattens the build's facts and the program's name and version constants into one JSON object.
 * The ordered type keeps keys as assigned, so moving a line here changes the text the page
 * receives.
 */
#include "build_record.h"

namespace vantrel {

nlohmann::ordered_json build_record(const BuildFacts& facts, std::string_view shell_version) {
    nlohmann::ordered_json record;
    record["app"] = kShortName;
    record["version"] = kVersion;
    record["suiteVersion"] = kSuiteVersion;
    record["release"] = facts.release;
    record["build"] = facts.build;
    record["commit"] = facts.commit;
    record["commitDate"] = facts.commit_date;
    record["modified"] = facts.modified;
    record["gitState"] = facts.git_state;
    record["built"] = facts.built;
    record["target"] = facts.target;
    record["profile"] = facts.profile;
    record["shellVersion"] = shell_version;
    return record;
}

}  // namespace vantrel
