import { ErrorCodes, getCurrentInstance, handleError } from "vue";

/**
 * For work a screen starts outside Vue's own event handling (a confirmation's action): hands a
 * failure to the page's error capture as an event handler's failure would be.
 */
export function useFailureReport(): (work: () => Promise<unknown>) => Promise<void> {
  const screen = getCurrentInstance();
  return async (work) => {
    try {
      await work();
    } catch (failure) {
      handleError(failure, screen, ErrorCodes.COMPONENT_EVENT_HANDLER);
    }
  };
}
