#pragma once

#include "AiServiceApi.h"
#include "AssistantSession.h"
#include "FakeAiService.h"
#include "MessagesBodyValidator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <memory>

// A session on its own against the fake AI service, no panel: what it sent is checked with
// the service's own checks and the independent request validator.
struct SessionFixture
{
    FakeAiService service;
    QNetworkAccessManager manager;
    std::unique_ptr<AssistantSession> session;

    SessionFixture()
    {
        if (!service.listen())
            qFatal("fake AI service cannot listen");
        AiServiceApi::setBaseUrl(service.url());
        session = std::make_unique<AssistantSession>(&manager);
    }
    QStringList problems() const
    {
        return service.problems() + MessagesBodyValidator::checkWithPython(service.bodies());
    }
    // The tool_result blocks of the last user message of request index.
    QJsonArray results(int index) const
    {
        QJsonArray out;
        const QJsonArray content
            = service.messages(index).last().toObject().value("content").toArray();
        for (const QJsonValue &v : content) {
            if (v.toObject().value("type") == "tool_result")
                out.append(v);
        }
        return out;
    }
};
