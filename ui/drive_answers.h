#pragma once
// Which shares of the drive list answer, learnt in the background: each is asked apart from
// the window (a share that never answers holds up nothing), and one that gives no answer
// within a few seconds counts as not answering.
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace nimbrel {

class DriveAnswers : public QObject {
    Q_OBJECT
public:
    explicit DriveAnswers(QObject* parent = nullptr);
    ~DriveAnswers() override;

    // How long a share may take to answer here.
    static constexpr std::chrono::milliseconds kWait{3000};
    // How long an answer stands before the share is asked again.
    static constexpr std::chrono::seconds kFresh{10};

    // Asks every share of `drives` whose answer is not fresh and that is not being asked
    // already; learnt() tells each answer.
    void ask(const std::vector<Volume>& drives);
    // Whether the drive whose root is `root` gave no answer when last asked.
    bool notAnswering(const std::string& root) const;
    // Asks `drive` now, whatever is known of it, waiting at most kWait: true when it
    // answers (or is no share).
    bool answersNow(const Volume& drive);

signals:
    // A share answered, or gave no answer in time.
    void learnt(const QString& root, bool answers);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace nimbrel
