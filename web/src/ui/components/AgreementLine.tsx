import { Checkbox, Flex, Link, Text } from "@radix-ui/themes";
import type { MouseEvent } from "react";
import { Trans, useTranslation } from "react-i18next";
import { usePageServices } from "../pageServices";

interface AgreementLineProps {
  agreed: boolean;
  onAgreedChange: (agreed: boolean) => void;
}

/** The agreement box and sentence; its two links open in the default browser, never in the page. */
export function AgreementLine({ agreed, onAgreedChange }: AgreementLineProps) {
  const { t } = useTranslation();
  const { sendParse, shell } = usePageServices();
  const openLink = (event: MouseEvent, key: "link_terms" | "link_privacy", usageEvent: string) => {
    event.preventDefault();
    event.stopPropagation();
    const url = t(key);
    void shell.opener.openUrl(url).catch((error: unknown) => console.warn("open link", url, String(error)));
    sendParse(usageEvent, { eventInfo: url });
  };
  return (
    <Text as="label" size="2" className="agreement">
      <Flex gap="2" align="start">
        <Checkbox
          className="agreement-box"
          checked={agreed}
          onCheckedChange={(state) => onAgreedChange(state === true)}
        />
        <span>
          <Trans
            i18nKey="hint_user_license_policy"
            components={[
              <Link
                href={t("link_terms")}
                onClick={(event) => openLink(event, "link_terms", "ClickLicenseAgreement")}
              />,
              <Link
                href={t("link_privacy")}
                onClick={(event) => openLink(event, "link_privacy", "ClickPrivacyPolicy")}
              />,
            ]}
          />
        </span>
      </Flex>
    </Text>
  );
}
