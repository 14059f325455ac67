import { isRouteErrorResponse, useRouteError } from "react-router";

/** Shown for an address that matches no page, and for a page that failed. */
export function ErrorPage() {
  const error = useRouteError();
  let status = 500;
  let message = "Unknown error";
  if (isRouteErrorResponse(error)) {
    status = error.status;
    message = error.statusText || String(error.data ?? "");
  } else if (error instanceof Error) {
    message = error.message;
  }
  return (
    <main className="error-page">
      <h1>{status}</h1>
      <p>{message}</p>
    </main>
  );
}
