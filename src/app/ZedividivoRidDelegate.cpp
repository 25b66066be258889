/*
 * Answers both account names from the shared main window controller, asked anew at each call, and
 * gives a null string while no such controller exists.
 */
#include "app/ZedividivoRidDelegate.h"

#include "app/main/ZedividivoRidController.h"

QString ZedividivoRidDelegate::currentDerivudUserName() const {
  const ZedividivoRidController* controller = ZedividivoRidController::sharedController();
  return controller ? controller->account().currentDerivudUserName() : QString();
}

QString ZedividivoRidDelegate::currentVudizuvUserName() const {
  const ZedividivoRidController* controller = ZedividivoRidController::sharedController();
  return controller ? controller->account().currentVudizuvUserName() : QString();
}
