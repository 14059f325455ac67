import { lazy, Suspense, useEffect, type ComponentType } from "react";
import { createBrowserRouter, Outlet, useLocation } from "react-router";
import { ErrorPage } from "./ErrorPage";
import { followTheme, setPageTheme } from "../shell/theme";

// One chunk per page, so the editor's canvas library never reaches the other pages.
const pages = {
  main: lazy(() => import("../pages/main/MainPage")),
  history: lazy(() => import("../pages/history/HistoryPage")),
  settings: lazy(() => import("../pages/settings/SettingsPage")),
  pin: lazy(() => import("../pages/pin/PinPage")),
  overlay: lazy(() => import("../overlay/OverlayPage")),
  editor: lazy(() => import("../editor/EditorPage")),
};

// Windows of their own that start dark until the settings are read.
const DARK_FIRST = new Set(["/overlay", "/editor", "/pin"]);

function Shell() {
  const { pathname } = useLocation();
  useEffect(() => {
    if (DARK_FIRST.has(pathname)) setPageTheme("dark");
    return followTheme();
  }, [pathname]);
  return <Outlet />;
}

function page(Page: ComponentType) {
  return (
    <Suspense fallback={null}>
      <Page />
    </Suspense>
  );
}

export const routes = [
  {
    path: "/",
    element: <Shell />,
    errorElement: <ErrorPage />,
    children: [
      { index: true, element: page(pages.main) },
      { path: "editor", element: page(pages.editor) },
      { path: "history", element: page(pages.history) },
      { path: "overlay", element: page(pages.overlay) },
      { path: "pin", element: page(pages.pin) },
      { path: "settings", element: page(pages.settings) },
    ],
  },
];

export function createRouter() {
  return createBrowserRouter(routes);
}
