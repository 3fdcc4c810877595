// The rules for deleting a source, alone: each refuses with its own problem, they are asked in
// their order and none after the first that refuses, and the source is deleted only when every
// one allows it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/source_deletion.h"

namespace qerith {
namespace {

using platform::DeletionOutcome;

// Answers as told, and notes what it was asked.
class ToldFacts final : public SourceFacts {
 public:
  // The starting answers let the deletion through, so a case sets only the answers that should
  // refuse.
  bool outputDurable = true;
  FileProblem keptBefore = FileProblem::None;
  bool nameRecorded = true;
  bool nameComesBack = true;
  // Here a yes refuses, unlike the other yes-or-no questions, so the permitting answer is false.
  bool holdsReliedUponContent = false;
  bool outputStillPlaced = true;
  DeletionOutcome deletion = DeletionOutcome::Deleted;
  // Grows by one entry for each question, in the order asked; a question asked twice would appear
  // twice and fail the comparison.
  std::vector<std::string> asked;

  bool OutputDurable() override { return Ask("output durable", outputDurable); }
  FileProblem KeptBefore() override { return Ask("kept before", keptBefore); }
  bool NameRecorded() override { return Ask("name recorded", nameRecorded); }
  bool NameComesBack() override { return Ask("name comes back", nameComesBack); }
  bool HoldsReliedUponContent() override { return Ask("relied upon", holdsReliedUponContent); }
  bool OutputStillPlaced() override { return Ask("output still placed", outputStillPlaced); }
  DeletionOutcome RecordAndDelete() override { return Ask("delete", deletion); }

 private:
  // A template because the answers have three types: bool, FileProblem and DeletionOutcome. The
  // question is noted before the answer goes back, so the one that refuses is in the list too.
  template <typename T>
  T Ask(const char* what, T answer) {
    asked.push_back(what);
    return answer;
  }
};

// The expected order of the questions. The texts must match those the overrides above pass to Ask,
// and a new rule needs its entry at the place where it is asked.
const std::vector<std::string> kEveryQuestion = {"output durable",  "kept before", "name recorded",
                                                 "name comes back", "relied upon", "output still placed",
                                                 "delete"};

// The expected questions for a case that stops after `count` of them: First(2) is "output durable"
// and "kept before". The count must not exceed the list's seven entries, or the range would run
// past its end.
std::vector<std::string> First(std::size_t count) {
  return std::vector<std::string>(kEveryQuestion.begin(), kEveryQuestion.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(SourceDeletionRules, EachRuleRefusesWithItsOwnProblemAndNothingAfterItIsAsked) {
  struct Case {
    const char* what;
    std::function<void(ToldFacts&)> tell;
    FileProblem problem;
    // Counts the refusing question as well: a refusal by the third rule gives 3. The deletion
    // itself is the seventh, so its failures and the success both have 7.
    std::size_t asked;  // the first questions, in their order
  };
  // Most rules turn a plain answer into a problem of their own, but KeptBefore answers with a
  // problem already, which must come back unchanged. The three failed deletion outcomes must each
  // map to a different problem.
  const Case cases[] = {
      {"every rule allows it", [](ToldFacts&) {}, FileProblem::None, 7},
      {"the output's new name is not on disk", [](ToldFacts& f) { f.outputDurable = false; },
       FileProblem::OutputNotDurable, 1},
      {"restored without a record: the .dlx file stays",
       [](ToldFacts& f) { f.keptBefore = FileProblem::SourceKeptNoRecord; }, FileProblem::SourceKeptNoRecord, 2},
      {"the name record is not on disk", [](ToldFacts& f) { f.nameRecorded = false; }, FileProblem::RecordNotSaved, 3},
      {"the record would not give the name back", [](ToldFacts& f) { f.nameComesBack = false; },
       FileProblem::SourceKeptNameUnsafe, 4},
      {"the source holds the content of a file a job deleted", [](ToldFacts& f) { f.holdsReliedUponContent = true; },
       FileProblem::SourceKeptReliedUpon, 5},
      {"the output is gone or replaced", [](ToldFacts& f) { f.outputStillPlaced = false; },
       FileProblem::OutputNotDurable, 6},
      {"the source changed since it was read", [](ToldFacts& f) { f.deletion = DeletionOutcome::Changed; },
       FileProblem::SourceKeptChanged, 7},
      {"another program holds the source open", [](ToldFacts& f) { f.deletion = DeletionOutcome::InUse; },
       FileProblem::SourceKeptInUse, 7},
      {"the system refuses the deletion", [](ToldFacts& f) { f.deletion = DeletionOutcome::Failed; },
       FileProblem::SourceNotDeleted, 7},
      {"two rules refuse: the first one tells",
       [](ToldFacts& f) {
         // The fourth and the sixth question would both refuse. The expected count of 4 shows that
         // the sixth is never reached, so its problem cannot replace the first.
         f.nameComesBack = false;
         f.outputStillPlaced = false;
       },
       FileProblem::SourceKeptNameUnsafe, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New for each case, so neither changed answers nor noted questions carry over.
    ToldFacts facts;
    c.tell(facts);
    // This call fills the list of questions, so it must come before the check of that list.
    EXPECT_EQ(DeleteSourceByRules(facts), c.problem);
    EXPECT_EQ(facts.asked, First(c.asked)) << "the source is deleted only once every rule before allowed it";
  }
}

}  // namespace
}  // namespace qerith
