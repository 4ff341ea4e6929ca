// The installer window has one fixed size, and the pages never use the
// component kit's responsive props (xs:, sm:, md:, lg:, xl:), so the kit's
// breakpoint variants are dead weight in the stored pages: about a third of
// its style sheets after compression.
const dropResponsiveVariants = () => ({
  postcssPlugin: "drop-responsive-variants",
  AtRule: {
    media(atRule) {
      if (!/^\(min-width: \d+px\)$/.test(atRule.params)) return;
      atRule.walkRules((rule) => {
        if (rule.selectors.every((selector) => /\.(xs|sm|md|lg|xl)\\:/.test(selector))) rule.remove();
      });
      if (!atRule.nodes?.length) atRule.remove();
    },
  },
});
dropResponsiveVariants.postcss = true;

export default { plugins: [dropResponsiveVariants()] };
